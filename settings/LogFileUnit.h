#pragma once
// The daily log: lines "yyyy-mm-dd hh:nn:ss " + message, GBK, CRLF, appended
// to the day's file. The file stays open between lines (every line is
// written through at once, nothing is buffered); it is opened again when it
// was moved or deleted, so that a line never goes into a file nobody sees.
// A line that cannot be written is dropped silently. The file is made
// readable by owner and group only: it holds guests' names.

#include "platform/DateTime.h"
#include "platform/StderrLine.h"
#include "platform/TextCodec.h"

#include <QString>

#include <mutex>
#include <sys/types.h>

// A problem as ReportProblem last reported it.
struct TReportedProblem {
    TLinePriority Priority = TLinePriority::Info;
    QString Message; // empty: none yet
    TDateTime At = 0;
};

class TLogFile {
public:
    // One fixed file.
    explicit TLogFile(const QString& fileName);
    // The server's daily log in `folder`: the file of `startDay`, and from
    // the first day change the process sees on, the file of the new day.
    TLogFile(const QString& folder, TDateTime startDay);
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    void WriteLine(const QString& message);
    // The file lines go to now.
    QString FileName() const;
    // Daily log: from the next day change on, day files older than the last
    // `days` days are removed when a new day's file begins (0: none).
    void SetKeepDays(int days);

    // The last problem reported through this log (ReportProblem), for the
    // console's status.
    TReportedProblem LastProblem() const;
    void NoteProblem(TLinePriority priority, const QString& message);

private:
    // With m_writeLock held. True when a new day's file begins.
    bool FollowDay(TDateTime now);
    void WriteLineUnlocked(TDateTime now, const QString& message);
    bool EnsureOpen();
    void CloseFile();

    mutable std::mutex m_writeLock; // held for a whole line, and for the name
    QString m_fileName;
    QString m_folder; // daily log: where the day files lie; empty: fixed file
    int m_day = 0;    // daily log: the day last written in (0: none yet)
    int m_keepDays = 0;
    int m_fd = -1;
    dev_t m_device = 0; // what m_fd has open, to notice a moved file
    ino_t m_inode = 0;
    TAnsiEncoder m_encoder; // with m_writeLock held
    mutable std::mutex m_problemLock; // guards m_lastProblem
    TReportedProblem m_lastProblem;
};

// "<dir>/yyyymmdd.LOG" for the given day.
QString DailyLogFileName(const QString& directory, TDateTime day);

// Writes a line to the given log, when there is one.
void WriteLog(TLogFile* log, const QString& message);

// A problem the server's operator must see: a line in the log, the same
// text on stderr at the given priority (the journal, under systemd), and the
// log's last problem, which the console's status shows.
void ReportProblem(TLogFile* log, TLinePriority priority, const QString& message);
