#include "settings/LogFileUnit.h"

#include "platform/Clock.h"
#include "settings/LogKeepUnit.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int DayNumber(TDateTime value)
{
    return int(std::floor(value));
}

} // namespace

TLogFile::TLogFile(const QString& fileName) : m_fileName(fileName) {}

TLogFile::TLogFile(const QString& folder, TDateTime startDay)
    : m_fileName(DailyLogFileName(folder, startDay)), m_folder(folder)
{
}

TLogFile::~TLogFile()
{
    CloseFile();
}

QString TLogFile::FileName() const
{
    std::lock_guard lock(m_writeLock);
    return m_fileName;
}

void TLogFile::SetKeepDays(int days)
{
    std::lock_guard lock(m_writeLock);
    m_keepDays = days;
}

void TLogFile::WriteLine(const QString& message)
{
    TDateTime now = 0;
    int removeBeyond = 0; // days kept, when a new day began
    {
        std::lock_guard lock(m_writeLock);
        now = Clock::Now();
        if (FollowDay(now)) removeBeyond = m_keepDays;
        WriteLineUnlocked(now, message);
    }
    // Outside the lock: each file removed gets a line of its own.
    if (removeBeyond > 0) {
        for (const QString& note : RemoveOldDayLogs(m_folder, now, removeBeyond)) WriteLine(note);
    }
}

void TLogFile::WriteLineUnlocked(TDateTime now, const QString& message)
{
    const QString line = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss "), now) + message;
    const QByteArray bytes = m_encoder.Encode(line) + "\r\n";
    if (!EnsureOpen()) {
        return; // the line is lost; the next call tries again
    }
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // Disk full or an I/O error: the rest of the line is lost, and
            // the file is opened afresh for the next one.
            CloseFile();
            break;
        }
        data += written;
        left -= std::size_t(written);
    }
}

bool TLogFile::FollowDay(TDateTime now)
{
    // The start day's file holds everything until the day changes while the
    // process runs; then each day gets its own file.
    const int day = DayNumber(now);
    if (m_folder.isEmpty() || day == m_day) return false;
    const bool newDay = m_day != 0;
    if (newDay) {
        CloseFile();
        m_fileName = DailyLogFileName(m_folder, now);
    }
    m_day = day;
    return newDay;
}

bool TLogFile::EnsureOpen()
{
    const QByteArray path = QFile::encodeName(m_fileName);
    if (m_fd >= 0) {
        // Still the file of that name? A moved or deleted file (an operator
        // archiving the log, a cleaner) is let go, and the name made afresh.
        struct stat named = {};
        if (::stat(path.constData(), &named) == 0 && named.st_dev == m_device && named.st_ino == m_inode) {
            return true;
        }
        CloseFile();
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) return false;
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_device = opened.st_dev;
    m_inode = opened.st_ino;
    return true;
}

void TLogFile::CloseFile()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

QString DailyLogFileName(const QString& directory, TDateTime day)
{
    return QDir(directory).filePath(FormatDateTime(QStringLiteral("yyyymmdd"), day) + QStringLiteral(".LOG"));
}

void WriteLog(TLogFile* log, const QString& message)
{
    if (log) log->WriteLine(message);
}

void ReportProblem(TLogFile* log, TLinePriority priority, const QString& message)
{
    WriteLog(log, message);
    WriteStderrLine(priority, message);
    if (log) log->NoteProblem(priority, message);
}

TReportedProblem TLogFile::LastProblem() const
{
    std::lock_guard lock(m_problemLock);
    return m_lastProblem;
}

void TLogFile::NoteProblem(TLinePriority priority, const QString& message)
{
    const TDateTime now = Clock::Now();
    std::lock_guard lock(m_problemLock);
    m_lastProblem = {priority, message, now};
}
