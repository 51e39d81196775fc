#pragma once
// Notices to the service manager (systemd, Type=notify): ready once the
// listener is up, stopping when the graceful close begins. Outside a service
// (NOTIFY_SOCKET unset) both do nothing.

void NotifyServiceReady();
void NotifyServiceStopping();
