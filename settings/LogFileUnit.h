#pragma once
// The daily log: lines "yyyy-mm-dd hh:nn:ss " + message, GBK, CRLF, appended
// to the file named after the start day. The file is opened and closed for
// every line; a line that cannot be written is dropped silently. The file is
// made readable by owner and group only: it holds guests' names.

#include "platform/DateTime.h"

#include <QString>
#include <mutex>

class TLogFile {
public:
    QString FileName;

    explicit TLogFile(const QString& fileName);
    void WriteLine(const QString& message);

private:
    std::mutex m_writeLock; // held from opening to closing the file
};

// "<dir>/yyyymmdd.LOG" for the given day.
QString DailyLogFileName(const QString& directory, TDateTime day);

// The process-wide log, made at start-up.
extern TLogFile* LogFile;

// Writes a line to the given log, when there is one.
void WriteLog(TLogFile* log, const QString& message);
