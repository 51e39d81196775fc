#include "platform/StderrLine.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace {

bool CheckStderrIsJournal()
{
    // "device:inode" of the stream systemd connected, as systemd.exec(5) says.
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat status = {};
    if (::fstat(2, &status) != 0) return false;
    return status.st_dev == device && status.st_ino == inode;
}

} // namespace

bool StderrIsJournal()
{
    static const bool journal = CheckStderrIsJournal();
    return journal;
}

void WriteStderrLine(TLinePriority priority, const QString& line)
{
    // Lines of several threads never interleave; stderr is unbuffered, so
    // each goes out in one write.
    static std::mutex stderrLock;
    QByteArray bytes;
    if (StderrIsJournal()) {
        bytes = '<' + QByteArray::number(int(priority)) + '>';
    }
    // A line break inside the text would lose the prefix on the next line.
    bytes += line.toLocal8Bit().replace('\n', ' ').replace('\r', ' ') + '\n';
    std::lock_guard lock(stderrLock);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
