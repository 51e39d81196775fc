#pragma once
// Stored form of the administrator password: an Argon2id record made by
// libsodium ("$argon2id$v=19$m=...,t=...,p=...$salt$digest", fresh random
// salt every time), or, for values from older files, the plain password.

#include <QString>

constexpr const char* PasswordRecordTag = "$argon2id$";

// True when the text starts with the tag and parses as a record.
bool IsPasswordRecord(const QString& stored);
// Hashes the UTF-8 bytes of the password with a fresh salt.
QString MakePasswordRecord(const QString& password);
// A record is checked by hashing; anything else is compared exactly.
bool MatchesStoredPassword(const QString& stored, const QString& candidate);
