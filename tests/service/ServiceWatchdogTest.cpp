// How often the accept loop reports to the service manager's watchdog.

#include "service/ServiceWatchdogUnit.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(ServiceWatchdog, ReportsAtHalfTheTimeGivenToThisProcess)
{
    const QByteArray self = QByteArray::number(::getpid());
    const struct {
        QByteArray Usec;
        QByteArray Pid;
        long long IntervalMs;
    } cases[] = {
        {"30000000", "", 15000},   // WatchdogSec=30
        {"30000000", self, 15000}, // for this process
        {"30000000", "1", 0},      // for another process
        {"30000000", "x", 0},
        {"", "", 0},               // no watchdog
        {"0", "", 0},
        {"-5", "", 0},
        {"abc", "", 0},
        {"1000", "", 1},           // never zero while there is one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Usec.toStdString() + " / " + c.Pid.toStdString());
        EXPECT_EQ(ServiceWatchdogInterval(c.Usec, c.Pid).count(), c.IntervalMs);
    }
}
