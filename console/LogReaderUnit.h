#pragma once
// The day's log for the console: its whole lines (GBK in the file, UTF-8
// here) from a line number on, so that a page can follow the log by asking
// again from where the last answer ended.

#include <QString>
#include <QStringList>

struct TLogChunk {
    QStringList Lines; // without their CR LF
    int Next = 0;      // the line number to ask from next time
    bool Exists = false;
};

// Lines of "<folder>/<day>.LOG" from line `from` (0-based), at most `limit`.
// A last line not yet ended by CR LF is left for the next call.
TLogChunk ReadLogLines(const QString& folder, const QString& day, int from, int limit = 2000);

// A day as "yyyymmdd" that is a real date.
bool IsLogDay(const QString& day);
