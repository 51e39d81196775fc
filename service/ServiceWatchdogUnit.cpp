/*
 * Turns the service manager's watchdog variables into a report interval. When there is one, the
 * server gets a heartbeat that sends WATCHDOG=1.
 */
#include "service/ServiceWatchdogUnit.h"

#include "service/KeystelServerUnit.h"
#include "service/ServiceNotifyUnit.h"

#include <unistd.h>

#include <algorithm>

std::chrono::milliseconds ServiceWatchdogInterval(const QByteArray& watchdogUsec, const QByteArray& watchdogPid)
{
    if (!watchdogPid.isEmpty()) {
        bool ok = false;
        const long long pid = watchdogPid.toLongLong(&ok);
        // A pid that does not parse or names another process means the watchdog is not this one's.
        if (!ok || pid != ::getpid()) return std::chrono::milliseconds(0);
    }
    bool ok = false;
    const qulonglong usec = watchdogUsec.toULongLong(&ok);
    // Example: 20000000 µs (20 s) gives 10000 ms; 1500 gives 1500/2000 = 0, which is raised to 1
    // ms.
    if (!ok || usec == 0) return std::chrono::milliseconds(0);
    // At least 1 ms: a watchdog below 2 ms still gets reports.
    return std::chrono::milliseconds(std::max<qulonglong>(usec / 2000, 1));
}

void ArmServiceWatchdog(TKeystelServer& server)
{
    const std::chrono::milliseconds interval = ServiceWatchdogInterval(qgetenv("WATCHDOG_USEC"), qgetenv("WATCHDOG_PID"));
    if (interval.count() == 0) return;
    server.SetHeartbeat([] { NotifyService(QByteArrayLiteral("WATCHDOG=1")); }, interval);
}
