#pragma once
// Option.ini access with the semantics of the Windows profile functions:
// section and key names match without regard to letter case, values are
// trimmed (and one pair of surrounding quotes dropped), at most 2047 bytes of
// a value are read, and a write replaces the key in place, adds a missing key
// to its section, adds a missing section or creates the file. Text is GBK.
//
// Writes of one file are serialised in the process, and each write replaces
// the file atomically, so a crash never leaves a half-written file.

#include <QList>
#include <QString>
#include <QStringList>

// `cut`, when given, tells whether the value was longer than the bytes read.
// At most this many bytes of a value are read.
constexpr int MaxProfileValueBytes = 2047;

QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& fallback, bool* cut = nullptr);
// The names of the keys of the section (the first of that name), as written.
QStringList ReadProfileKeys(const QString& fileName, const QString& section);
// Decimal with an optional sign, or hexadecimal after "0x" or "$"; anything
// else, or an absent key, gives the fallback.
int ReadProfileInteger(const QString& fileName, const QString& section, const QString& key, int fallback);
// Read as an integer: non-zero is true.
bool ReadProfileBool(const QString& fileName, const QString& section, const QString& key, bool fallback);

// Throws EWriteError "Unable to write to <file>" when the file cannot be
// written, exists but cannot be read whole (nothing is written then), or the
// value holds a line break. A file made here is readable by owner and group
// only (0640); a replaced file keeps its mode and owner.
void WriteProfileString(const QString& fileName, const QString& section, const QString& key, const QString& value);
// Several keys of one section in one rewrite of the file (one sync): the
// same file as writing them one by one, in this order.
struct TProfileValue {
    QString Key;
    QString Value;
};
void WriteProfileStrings(const QString& fileName, const QString& section, const QList<TProfileValue>& values);
void WriteProfileInteger(const QString& fileName, const QString& section, const QString& key, qint64 value);
void WriteProfileBool(const QString& fileName, const QString& section, const QString& key, bool value);
