#pragma once
// Reading back what the code under test wrote: a file's bytes, the GBK log's
// messages and a settings file's lines; and laying a file's bytes.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The file's bytes; empty when it is missing.
QByteArray FileBytes(const QString& path);
// Makes the file hold exactly these bytes (fails the test when it cannot).
void SetFileBytes(const QString& path, const QByteArray& bytes);

// The log file's messages, time stamps stripped, for a log whose messages
// are one line each: every line must start with "yyyy-mm-dd hh:nn:ss " and
// end with CR LF, else the test fails. A missing file has none.
QStringList LogMessages(const QString& logFile);
// The same for a log whose messages may hold CR LF: one entry a line, each
// stamped line without its stamp, the further lines of a message as they
// are, empty lines left out. The first line must be stamped and the file
// must end with CR LF, else the test fails.
QStringList LogMessageLines(const QString& logFile);

// The settings file's lines, trimmed and without empty ones, for checking
// what was written and in which order.
QStringList FileLines(const QString& fileName);
