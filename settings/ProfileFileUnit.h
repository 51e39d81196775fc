#pragma once
// Option.ini access with the semantics of the Windows profile functions:
// section and key names match without regard to letter case, values are
// trimmed (and one pair of surrounding quotes dropped), at most 2047 bytes of
// a value are read, and a write replaces the key in place, adds a missing key
// to its section, adds a missing section or creates the file. Text is GBK.
//
// Writes of one file are serialised in the process, and each write replaces
// the file atomically, so a crash never leaves a half-written file.

#include <QString>

QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& fallback);
// Decimal with an optional sign, or hexadecimal after "0x" or "$"; anything
// else, or an absent key, gives the fallback.
int ReadProfileInteger(const QString& fileName, const QString& section, const QString& key, int fallback);
// Read as an integer: non-zero is true.
bool ReadProfileBool(const QString& fileName, const QString& section, const QString& key, bool fallback);

// Throws EWriteError "Unable to write to <file>" when the file cannot be
// written or the value holds a line break.
void WriteProfileString(const QString& fileName, const QString& section, const QString& key, const QString& value);
void WriteProfileInteger(const QString& fileName, const QString& section, const QString& key, qint64 value);
void WriteProfileBool(const QString& fileName, const QString& section, const QString& key, bool value);
