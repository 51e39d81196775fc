#include "settings/LogFileUnit.h"

#include "platform/Clock.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

TLogFile* LogFile = nullptr;

TLogFile::TLogFile(const QString& fileName) : FileName(fileName) {}

void TLogFile::WriteLine(const QString& message)
{
    std::lock_guard lock(m_writeLock);
    const QString line = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss "), Clock::Now()) + message;
    const QByteArray bytes = ToAnsi(line) + "\r\n";

    const int fd = ::open(QFile::encodeName(FileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        return; // the line is lost; the next call tries again
    }
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        data += written;
        left -= std::size_t(written);
    }
    ::close(fd);
}

QString DailyLogFileName(const QString& directory, TDateTime day)
{
    return QDir(directory).filePath(FormatDateTime(QStringLiteral("yyyymmdd"), day) + QStringLiteral(".LOG"));
}

void WriteLog(TLogFile* log, const QString& message)
{
    if (log) log->WriteLine(message);
}
