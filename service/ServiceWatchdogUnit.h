#pragma once
// The service manager's watchdog (WatchdogSec= in the unit): the listener's
// accept loop sends WATCHDOG=1 while it runs, so that a wedged listener is
// restarted while an idle one is not.

#include <QByteArray>

#include <chrono>

class TKeystelServer;

// How often to report: half the watchdog time the service manager gave in
// WATCHDOG_USEC (for this process when WATCHDOG_PID names another, none), as
// systemd advises; zero when there is no watchdog. Takes the two variables'
// values (empty when unset).
std::chrono::milliseconds ServiceWatchdogInterval(const QByteArray& watchdogUsec, const QByteArray& watchdogPid);

// Arms the server's accept loop with WATCHDOG=1 when the environment asks
// for a watchdog; call before the server starts.
void ArmServiceWatchdog(TKeystelServer& server);
