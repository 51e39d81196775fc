#pragma once
// Helpers for the driver's tests: working the simulated encoder with the
// encoder-sim tool, and reading back the log's messages.

#include <QMap>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable QStrings in GoogleTest's failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Runs encoder-sim with these arguments on the current ENCODER_SIM_STATE;
// fails the test when the tool does not end with status 0. Gives stdout.
QString Sim(const QStringList& args);
// `encoder-sim show` as key -> value.
QMap<QString, QString> SimShow();
// The recorded library calls whose text starts with `function` + "(",
// oldest first (the time stamp and pid stripped).
QStringList SimCalls(const QString& function = QString());
// The value of `name=` in a recorded call: a number, or a quoted text
// without its quotes.
QString CallArg(const QString& call, const QString& name);

// The log file's messages, time stamps stripped.
QStringList LogMessages(const QString& logFile);
// The settings file's lines, for checking what was written and in which order.
QStringList FileLines(const QString& fileName);
