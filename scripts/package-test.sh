#!/usr/bin/env bash
# Tests the Debian packages that scripts/package.sh made (build-deb/*.deb) in
# a clean Debian 12 root, as hotel IT would meet them:
#   - lintian --pedantic --info: no error, no warning, no hardening tag
#   - systemd-analyze security --offline=yes of the unit: exposure <= 1.5
#   - apt-get install --no-install-recommends of keystel-server: installed
#     size of everything it brings in <= 70 MiB
#   - install: user, folders, delivered Client.mdb, service enabled
#   - remove, then install again: the service is still enabled
#   - upgrade: Option.ini, Client.mdb and the logs stay byte for byte, and a
#     file in the real encoder's folder stays
#   - purge: the card register and the logs stay, and the purge says where
#   - installing over the first package (keystel 1.0.0.0 in /opt/keystel)
#     takes its place and its service's
#   - the installed daemon starts in the root, says which encoder libraries it
#     loaded (the real encoder's folder first) and writes a backup
#
# The clean root is made once with debootstrap (network needed) and cached in
# $KEYSTEL_PKGTEST_CACHE (default /var/cache/keystel-pkgtest), outside the
# repository; every run works on a fresh copy of it. Needs root.
# Usage: bash scripts/package-test.sh   (after bash scripts/package.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

bash scripts/install-deps.sh debootstrap lintian sqlite3 systemd

server_deb=$(ls "$top"/build-deb/keystel-server_*.deb)
gui_deb=$(ls "$top"/build-deb/keystel_*.deb)

failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# --- Static checks on the packages -----------------------------------------

lintian_out=$(lintian --pedantic --info --tag-display-limit 0 "$server_deb" "$gui_deb" 2>&1 || true)
echo "$lintian_out" | sed 's/^/  lintian: /'
if echo "$lintian_out" | grep -Eq '^[EW]: |hardening-'; then
  fail "lintian --pedantic --info: errors, warnings or hardening tags"
else
  pass "lintian --pedantic --info: no error, warning or hardening tag"
fi

units=$(mktemp -d)
cleanup_units() { rm -rf "$units"; }
trap cleanup_units EXIT
dpkg-deb -x "$server_deb" "$units"
for unit in keystel-server.service keystel-backup.service; do
  exposure=$(systemd-analyze security --offline=yes --root="$units" "$unit" 2>/dev/null \
               | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  if [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 1.5) }'; then
    pass "$unit exposure $exposure <= 1.5"
  else
    fail "$unit exposure ${exposure:-unknown} (want <= 1.5)"
  fi
done

# --- The clean Debian 12 root ----------------------------------------------

. scripts/minimal-root.sh

root=$(mktemp -d "$cache/run.XXXXXX")
boot=
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  umount -l "$boot/var/cache/apt/archives" 2>/dev/null || true
  rm -rf --one-file-system "$root" "$units" ${boot:+"$boot"}
}
trap cleanup EXIT
cp -a "$base/." "$root/"
for m in proc sys dev; do mount --rbind "/$m" "$root/$m"; mounted+=("$root/$m"); done
mount --bind "$cache/archives" "$root/var/cache/apt/archives"; mounted+=("$root/var/cache/apt/archives")
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/debs"
cp "$server_deb" "$gui_deb" "$root/debs/"

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
}
apt_in_root() { in_root apt-get -q -y -o Dpkg::Use-Pty=0 "$@"; }

apt_in_root update > /dev/null
installed_kib() { in_root dpkg-query -W -f '${Installed-Size}\n' | awk '{ s += $1 } END { print s }'; }

# Install: the server alone, without recommends.
before=$(installed_kib)
apt_in_root install --no-install-recommends "/debs/$(basename "$server_deb")" > "$root/install.log" \
  || { cat "$root/install.log"; fail "install keystel-server"; exit 1; }
after=$(installed_kib)
size=$((after - before))
check "installed size with its dependencies $((size / 1024)) MiB <= 70 MiB" test "$size" -le $((70 * 1024))
if in_root dpkg-query -W -f '${Package}\n' | grep -Eq '^(libqt6gui6|libqt6widgets6|libx11-6|libgl1)$'; then
  fail "keystel-server brought in Qt Gui, Widgets, X11 or GL"
else
  pass "keystel-server brings in no Qt Gui, Widgets, X11 or GL"
fi

wants=/etc/systemd/system/multi-user.target.wants/keystel-server.service
check "user keystel exists" in_root getent passwd keystel
check "data folder /var/lib/keystel belongs to keystel" \
  test "$(in_root stat -c %U:%G:%a /var/lib/keystel)" = keystel:keystel:750
check "delivered Client.mdb laid" test -s "$root/var/lib/keystel/Client.mdb"
check "service enabled on first install" test -L "$root$wants"
check "backup timer not enabled" test ! -e "$root/etc/systemd/system/timers.target.wants/keystel-backup.timer"

# The window program on top.
apt_in_root install --no-install-recommends "/debs/$(basename "$gui_deb")" > "$root/install-gui.log" \
  || { cat "$root/install-gui.log"; fail "install keystel"; }
check "keystel and cardbench installed" test -x "$root/usr/bin/keystel" -a -x "$root/usr/bin/cardbench"

# The installed daemon runs: encoder folder first, its log line, a backup.
if [ -x "$root/usr/sbin/keystel-server" ]; then
  install -d "$root/usr/local/lib/keystel/encoder"
  cp "$root/usr/lib/keystel/libRFL32.so" "$root/usr/local/lib/keystel/encoder/libRFL32.so"
  port=18886
  printf '[SysOption]\r\nDoorlockPortNo=%s\r\nListenAddress=127.0.0.1\r\n' "$port" > "$root/var/lib/keystel/Option.ini"
  in_root chown keystel:keystel /var/lib/keystel/Option.ini
  in_root setpriv --reuid=keystel --regid=keystel --init-groups env KEYSTEL_DATA_DIR=/var/lib/keystel \
    timeout -s TERM 5 /usr/sbin/keystel-server > "$root/server.out" 2>&1 || true
  log=$(cat "$root"/var/lib/keystel/*.LOG 2>/dev/null | iconv -f GBK -t UTF-8 || true)
  if echo "$log" | grep -q '/usr/local/lib/keystel/encoder/libRFL32.so' \
     && echo "$log" | grep -q '/usr/lib/keystel/libV9RFL32.so'; then
    pass "the daemon loads the real encoder's folder first and logs the files"
  else
    fail "the daemon's log names the loaded encoder libraries"; cat "$root/server.out"; echo "$log"
  fi
  rm -f "$root/usr/local/lib/keystel/encoder/libRFL32.so"
  rm -f "$root"/var/lib/keystel/*.LOG "$root/var/lib/keystel/Option.ini"

  in_root setpriv --reuid=keystel --regid=keystel --init-groups env KEYSTEL_DATA_DIR=/var/lib/keystel \
    /usr/sbin/keystel-server --backup /var/backups/keystel > "$root/backup.out" 2>&1 \
    || { cat "$root/backup.out"; fail "keystel-server --backup"; }
  check "backup holds Client.mdb" test -n "$(ls "$root"/var/backups/keystel/*/Client.mdb 2>/dev/null)"
else
  fail "no /usr/sbin/keystel-server in the package"
fi

# Remove, then install again: still enabled.
apt_in_root remove keystel keystel-server > /dev/null
check "removal keeps the data folder" test -s "$root/var/lib/keystel/Client.mdb"
apt_in_root install --no-install-recommends "/debs/$(basename "$server_deb")" > /dev/null
check "remove then install keeps the service enabled" test -L "$root$wants"
check "... and not masked" test ! -L "$root/etc/systemd/system/keystel-server.service"

# An administrator's disabling survives remove and install too.
rm -f "$root$wants"
apt_in_root remove keystel-server > /dev/null
apt_in_root install --no-install-recommends "/debs/$(basename "$server_deb")" > /dev/null
check "remove then install keeps a disabled service disabled" test ! -e "$root$wants"
ln -s /lib/systemd/system/keystel-server.service "$root$wants" # enabled again, as systemctl enable does

# Upgrade: the hotel's files stay byte for byte, the encoder folder stays.
printf '[SysOption]\r\nDoorlockPortNo=8886\r\n[DoorlockOption]\r\nHotelId=12345678\r\nCurrentCardNo=42\r\n' \
  > "$root/var/lib/keystel/Option.ini"
sqlite3 "$root/var/lib/keystel/Client.mdb" \
  "insert into T_Room (RoomNo, LastCheckInTime) values ('010203', '2026-12-17T14:00:00.000')" 2>/dev/null \
  || printf 'x' >> "$root/var/lib/keystel/Client.mdb"
printf '2026-12-17 14:00:00 a log line\r\n' > "$root/var/lib/keystel/20261217.LOG"
install -d "$root/usr/local/lib/keystel/encoder"
printf 'vendor library stand-in\n' > "$root/usr/local/lib/keystel/encoder/libV9RFL32.so"
kept=(/var/lib/keystel/Option.ini /var/lib/keystel/Client.mdb /var/lib/keystel/20261217.LOG
      /usr/local/lib/keystel/encoder/libV9RFL32.so)
sums_before=$(cd "$root" && sha256sum "${kept[@]/#/.}")

# The next version: the same package with a higher version.
next=$(mktemp -d)
dpkg-deb -R "$server_deb" "$next/pkg"
sed -i 's/^Version: \(.*\)$/Version: \1+pkgtest1/' "$next/pkg/DEBIAN/control"
dpkg-deb --root-owner-group -b "$next/pkg" "$root/debs/keystel-server-next.deb" > /dev/null
rm -rf "$next"
apt_in_root install --no-install-recommends /debs/keystel-server-next.deb > /dev/null \
  || fail "upgrade"
check "upgraded" in_root sh -c "dpkg-query -W -f '\${Version}' keystel-server | grep -q pkgtest1"
sums_after=$(cd "$root" && sha256sum "${kept[@]/#/.}")
check "upgrade keeps Option.ini, Client.mdb, the log and the encoder folder byte for byte" \
  test "$sums_before" = "$sums_after"
check "upgrade keeps the service enabled" test -L "$root$wants"

# Purge: the register and the logs stay, and it says so.
purge_out=$(apt_in_root purge keystel-server 2>&1)
check "purge keeps Client.mdb" test -s "$root/var/lib/keystel/Client.mdb"
check "purge keeps the logs" test -s "$root/var/lib/keystel/20261217.LOG"
check "purge removes Option.ini" test ! -e "$root/var/lib/keystel/Option.ini"
check "purge says where the register stays" grep -q 'kept the card register /var/lib/keystel/Client.mdb' <<< "$purge_out"
check "purge leaves no enable link" test ! -e "$root$wants"
check "purge leaves the encoder folder" test -f "$root/usr/local/lib/keystel/encoder/libV9RFL32.so"

# From the first package: one "keystel" 1.0.0.0 with everything in
# /opt/keystel, the service keystel.service, /usr/bin/keystel-pms and
# keystel-encoder-sim. A stand-in with its files and its unit, enabled.
apt_in_root purge keystel > /dev/null 2>&1 || true
first=$(mktemp -d)
install -d "$first/DEBIAN" "$first/opt/keystel" "$first/lib/systemd/system" "$first/usr/bin"
printf '#!/bin/sh\nexec sleep infinity\n' > "$first/opt/keystel/keystel"
chmod 0755 "$first/opt/keystel/keystel"
printf '[Service]\nExecStart=/opt/keystel/keystel\n[Install]\nWantedBy=multi-user.target\n' \
  > "$first/lib/systemd/system/keystel.service"
ln -s /opt/keystel/keystel-pms "$first/usr/bin/keystel-pms"
printf '#!/bin/sh\nexec /opt/keystel/encoder-sim "$@"\n' > "$first/usr/bin/keystel-encoder-sim"
chmod 0755 "$first/usr/bin/keystel-encoder-sim"
printf 'Package: keystel\nVersion: 1.0.0.0\nArchitecture: %s\nMaintainer: Keystel maintainers <keystel@localhost>\nDescription: the first package\n' \
  "$(dpkg --print-architecture)" > "$first/DEBIAN/control"
dpkg-deb --root-owner-group -b "$first" "$root/debs/keystel-first.deb" > /dev/null
rm -rf "$first"
apt_in_root install /debs/keystel-first.deb > /dev/null
ln -s /lib/systemd/system/keystel.service "$root/etc/systemd/system/multi-user.target.wants/keystel.service"
sums_before=$(cd "$root" && sha256sum ./var/lib/keystel/Client.mdb ./var/lib/keystel/20261217.LOG)
if apt_in_root install --no-install-recommends "/debs/$(basename "$server_deb")" "/debs/$(basename "$gui_deb")" \
     > "$root/takeover.log" 2>&1; then
  pass "the packages install over the first package"
else
  fail "the packages install over the first package"; cat "$root/takeover.log"
fi
check "... the first package's files are gone" test ! -e "$root/opt/keystel/keystel"
check "... its service's enable link is gone" test ! -e "$root/etc/systemd/system/multi-user.target.wants/keystel.service"
check "... keystel-server.service is enabled" test -L "$root$wants"
check "... the register and the logs are untouched" \
  test "$sums_before" = "$(cd "$root" && sha256sum ./var/lib/keystel/Client.mdb ./var/lib/keystel/20261217.LOG)"

# --- The service under a real systemd -----------------------------------------
# A second cached root with systemd, booted with systemd-nspawn; checks run
# inside as a unit (scripts/package-test/boot-checks.sh) and leave their
# results in /pkgtest/result.
if [ -x "$root/usr/sbin/keystel-server" ] || dpkg-deb -c "$server_deb" | grep -q '/usr/sbin/keystel-server$'; then
  bash scripts/install-deps.sh systemd-container
  booted=$cache/bookworm-systemd
  if [ ! -d "$booted" ]; then
    echo "Making the Debian 12 root with systemd in $booted (once)..."
    rm -rf "$booted.tmp"
    cp -a "$base" "$booted.tmp"
    cp /etc/resolv.conf "$booted.tmp/etc/resolv.conf"
    mount --bind "$cache/archives" "$booted.tmp/var/cache/apt/archives"
    chroot "$booted.tmp" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
      sh -c 'apt-get -q update && apt-get -q -y install --no-install-recommends systemd systemd-sysv dbus' > /dev/null
    umount "$booted.tmp/var/cache/apt/archives"
    mv "$booted.tmp" "$booted"
  fi
  boot=$(mktemp -d "$cache/boot.XXXXXX")
  cp -a "$booted/." "$boot/"
  mkdir -p "$boot/pkgtest"
  cp "$server_deb" "$boot/pkgtest/"
  install -m 0755 scripts/package-test/boot-checks.sh "$boot/pkgtest/boot-checks.sh"
  mount --bind "$cache/archives" "$boot/var/cache/apt/archives"
  cp /etc/resolv.conf "$boot/etc/resolv.conf"
  chroot "$boot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    apt-get -q -y install --no-install-recommends "/pkgtest/$(basename "$server_deb")" > /dev/null
  umount "$boot/var/cache/apt/archives"
  printf '[Unit]\nAfter=multi-user.target keystel-server.service\n[Service]\nType=oneshot\nExecStart=/pkgtest/boot-checks.sh\n[Install]\nWantedBy=multi-user.target\n' \
    > "$boot/etc/systemd/system/keystel-boot-checks.service"
  ln -s /etc/systemd/system/keystel-boot-checks.service "$boot/etc/systemd/system/multi-user.target.wants/"
  timeout 300 systemd-nspawn -q -D "$boot" --register=no --keep-unit --private-network -b > "$cache/boot-console.log" 2>&1 || true
  if grep -q '^DONE' "$boot/pkgtest/result" 2>/dev/null; then
    grep -E '^(PASS|FAIL)' "$boot/pkgtest/result"
    failures=$((failures + $(grep -c '^FAIL' "$boot/pkgtest/result" || true)))
  else
    fail "the booted checks did not finish (console in $cache/boot-console.log)"
    cat "$boot/pkgtest/result" 2>/dev/null || true
  fi
  rm -rf "$boot"
fi

echo
if [ "$failures" -eq 0 ]; then
  echo "Package tests: all passed"
else
  echo "Package tests: $failures failed"
  exit 1
fi
