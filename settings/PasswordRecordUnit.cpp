/*
 * Hashes, recognises and checks the stored administrator password as a libsodium Argon2id string
 * record, and compares a stored plain password exactly. Each entry point starts libsodium first,
 * which throws when it cannot start.
 */
#include "settings/PasswordRecordUnit.h"

#include "platform/Errors.h"

#include <sodium.h>

namespace {

void InitSodium()
{
    // Only a negative result is a failure; calling it again after a success is allowed.
    if (sodium_init() < 0) {
        throw EKeystelError(QStringLiteral("libsodium could not be initialised"));
    }
}

} // namespace

bool IsPasswordRecord(const QString& stored)
{
    if (!stored.startsWith(QLatin1String(PasswordRecordTag))) return false;
    InitSodium();
    const QByteArray record = stored.toLatin1();
    // -1 means the text does not parse as a record of this scheme.
    return crypto_pwhash_str_needs_rehash(record.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != -1;
}

QString MakePasswordRecord(const QString& password)
{
    InitSodium();
    const QByteArray bytes = password.toUtf8();
    // STRBYTES holds the longest record with its closing NUL, and fromLatin1 stops at that NUL.
    char record[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(record, bytes.constData(), std::size_t(bytes.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        throw EKeystelError(QStringLiteral("Out of memory while hashing the password"));
    }
    return QString::fromLatin1(record);
}

bool MatchesStoredPassword(const QString& stored, const QString& candidate)
{
    if (IsPasswordRecord(stored)) {
        const QByteArray record = stored.toLatin1();
        const QByteArray bytes = candidate.toUtf8();
        return crypto_pwhash_str_verify(record.constData(), bytes.constData(), std::size_t(bytes.size())) == 0;
    }
    // Anything that is not a record is compared exactly as plain text, including text that has the
    // tag but does not parse.
    return stored == candidate;
}
