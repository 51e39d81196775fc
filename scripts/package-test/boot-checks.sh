#!/bin/sh
# Runs inside the booted test container (scripts/package-test.sh), as the
# unit keystel-boot-checks.service once the system is up: the service under
# a real systemd. Writes PASS/FAIL lines to /pkgtest/result, then powers off.
exec > /pkgtest/result 2>&1
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; }
check() { what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
prop() { systemctl show -p "$2" --value "$1"; }
wait_active() {
    i=0
    while [ $i -lt 60 ] && ! systemctl is-active -q keystel-server; do sleep 0.5; i=$((i + 1)); done
    systemctl is-active -q keystel-server
}

check "keystel-server.service starts under systemd (Type=notify, sandboxed)" wait_active
check "the watchdog is set" test "$(prop keystel-server WatchdogUSec)" = 30s

keystel-encoder-sim place 0001E240 > /dev/null
card=$(keystel-pms issue --building 01 --floor 02 --room 03 --guest "Li Si" | tail -n 1)
check "a card is issued through the sandboxed service" test "$card" = 123456
check "the log names the loaded encoder libraries" sh -c \
    "cat /var/lib/keystel/*.LOG | iconv -f GBK -t UTF-8 | grep -q '编码器库: /usr/lib/keystel/libV9RFL32.so, /usr/lib/keystel/libRFL32.so'"

# The accept loop's heartbeat keeps a quick watchdog content while idle, and
# a frozen server is restarted.
mkdir -p /run/systemd/system/keystel-server.service.d
printf '[Service]\nWatchdogSec=2\nTimeoutStopSec=2\n' > /run/systemd/system/keystel-server.service.d/watchdog.conf
systemctl daemon-reload
systemctl restart keystel-server
wait_active > /dev/null
pid=$(prop keystel-server MainPID)
sleep 7
check "an idle server keeps the watchdog content (no restart in 7 s with WatchdogSec=2)" \
    test "$(prop keystel-server MainPID)" = "$pid" -a "$(prop keystel-server NRestarts)" = 0
kill -STOP "$pid"
sleep 12
check "a frozen server is restarted by the watchdog" \
    sh -c "systemctl is-active -q keystel-server && [ \"\$(systemctl show -p MainPID --value keystel-server)\" != $pid ]"
rm -r /run/systemd/system/keystel-server.service.d
systemctl daemon-reload

# A setting it cannot use: status 78, no restart, the error in the journal
# at error priority.
printf '[SysOption]\r\nAllowedPeers=192.168.1.20;10.1.0.0/16\r\n' > /var/lib/keystel/Option.ini
chown keystel:keystel /var/lib/keystel/Option.ini
systemctl restart keystel-server 2> /dev/null
sleep 8
check "a bad setting ends the service with status 78" test "$(prop keystel-server ExecMainStatus)" = 78
check "... and it is not restarted" test "$(prop keystel-server NRestarts)" = 0 -a "$(prop keystel-server ActiveState)" = failed
check "... and the journal has the error at priority err" \
    sh -c "journalctl -u keystel-server -p err -o cat --no-pager | grep -q AllowedPeers"
rm /var/lib/keystel/Option.ini
systemctl reset-failed keystel-server
systemctl start keystel-server
check "with the setting fixed it starts again" wait_active

# The backup unit, off by default, works when started.
check "the backup timer is off by default" sh -c "! systemctl is-enabled -q keystel-backup.timer"
systemctl start keystel-backup.service
check "keystel-backup.service writes a backup" sh -c "ls /var/backups/keystel/*/Client.mdb > /dev/null"

echo "DONE"
systemctl poweroff
