/*
 * Sends the readiness and stopping notices to the service manager through sd_notify.
 */
#include "server/ServiceNotifyUnit.h"

#include <systemd/sd-daemon.h>

void NotifyServiceReady()
{
    sd_notify(0, "READY=1\nSTATUS=Listening for PMS requests");
}

void NotifyServiceStopping()
{
    sd_notify(0, "STOPPING=1");
}
