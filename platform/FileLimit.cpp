/*
 * Raises the soft open-file limit as far as the hard limit allows, and sizes a listener's
 * connection count to fit the descriptors still free.
 */
#include "platform/FileLimit.h"

#include <sys/resource.h>

#include <QDir>

#include <algorithm>
#include <fstream>

std::uint64_t RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    rlim_t wanted = limit.rlim_max;
    if (wanted == RLIM_INFINITY) {
        // Linux refuses "unlimited" for open files; nr_open is its ceiling.
        std::ifstream ceiling("/proc/sys/fs/nr_open");
        unsigned long long nrOpen = 0;
        // An unreadable or zero ceiling keeps the current soft limit.
        if (!(ceiling >> nrOpen) || nrOpen == 0) return limit.rlim_cur;
        wanted = rlim_t(nrOpen);
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        const rlimit raised{wanted, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = wanted;
    }
    return limit.rlim_cur;
}

int FitConnectionsToFileLimit(int wanted, int reserve, int perConnection)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    const auto open = qint64(QDir(QStringLiteral("/proc/self/fd"))
                                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                 .size());
    // Example: soft 1024, 24 open, reserve 100, perConnection 2 gives free 900 and 450
    // connections; wanted 200 yields 200, and a negative free still yields 1.
    const qint64 free = qint64(limit.rlim_cur) - open - reserve;
    return int(std::clamp<qint64>(free / std::max(perConnection, 1), 1, wanted));
}
