#pragma once
// Notices to the service manager (systemd, Type=notify): ready once the
// listener is up, a status line, stopping when the graceful close begins.
// The protocol is one datagram to the socket named by NOTIFY_SOCKET, so no
// library is needed. Outside a service (NOTIFY_SOCKET unset) all do nothing.

#include <QByteArray>
#include <QString>

// Sends the state lines ("READY=1", "STATUS=...", "WATCHDOG=1" ...) as they
// are; false when there is no service manager or the send failed.
bool NotifyService(const QByteArray& state);

void NotifyServiceReady(const QString& status);
void NotifyServiceStatus(const QString& status);
void NotifyServiceStopping();
