#pragma once
// The day's log for the console, a page at a time: whole lines (GBK in the
// file, UTF-8 here) from a byte offset on, or the last lines before the end,
// so that a page can show the end of the log and follow it by asking again
// from where the last answer ended. One page is read, never the whole file:
// a day's log may hold gigabytes, and each request's memory and time stay
// those of one page.

#include <QString>
#include <QStringList>

struct TLogChunk {
    QStringList Lines; // without their CR LF
    qint64 Next = 0;   // the byte offset to ask from next time
    bool Exists = false;
};

// Bytes read for one answer, and lines given at most.
constexpr qint64 LogPageBytes = 128 * 1024;
constexpr int LogPageLines = 2000;

// Lines of "<folder>/<day>.LOG" from byte `from` (a Next of an earlier
// answer; 0 is the start) up to a page on; with `from` < 0, or past the
// end of the file, the last lines before the end (up to a page). A last
// line not yet ended by CR LF is left for the next call; a line longer
// than a page is given cut at the page's end.
TLogChunk ReadLogPage(const QString& folder, const QString& day, qint64 from, qint64 pageBytes = LogPageBytes);

// A day as "yyyymmdd" that is a real date.
bool IsLogDay(const QString& day);
