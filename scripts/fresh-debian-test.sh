#!/usr/bin/env bash
# Does what a new user does, on a fresh minimal Debian 12 root: clones the
# repository's committed HEAD into a `debootstrap --variant=minbase bookworm`
# root with only git added, then runs there, as root and with TZ unset:
#   1. the README's run command, until keystel-server listens on port 8886;
#   2. the README's test command;
#   3. `bash .ci/run`, as many times as asked (default 1).
# Prints each step's status and time, and ends non-zero when one failed.
#
# Needs root, mounts and the network (for debootstrap and apt), so it is not
# part of CI: run it before calling a change to the scripts or the build done.
# The minimal root is made once and cached in $KEYSTEL_PKGTEST_CACHE (default
# /var/cache/keystel-pkgtest, shared with scripts/package-test.sh); every run
# works on a fresh copy. Downloaded packages are cached beside it.
# Usage: bash scripts/fresh-debian-test.sh [CI_RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
ci_runs=${1:-1}
port=8886

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-debian-test.sh needs root (debootstrap, chroot, mounts)" >&2
  exit 2
fi
if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
  echo "port $port is taken on this machine: stop what listens there first" >&2
  exit 2
fi
bash scripts/install-deps.sh debootstrap

. scripts/minimal-root.sh

root=$(mktemp -d "$cache/fresh.XXXXXX")
mounted=()
server=
cleanup() {
  [ -n "$server" ] && kill -- -"$server" 2> /dev/null || true
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2> /dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
cp -a "$base/." "$root/"
for m in proc sys dev; do mount --rbind "/$m" "$root/$m"; mounted+=("$root/$m"); done
mount --bind "$cache/archives" "$root/var/cache/apt/archives"; mounted+=("$root/var/cache/apt/archives")
mkdir -p "$root/dev/shm" "$root/run/lock"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# A new user's shell: root, a plain PATH, no TZ, no display.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb "$@"
}
in_root apt-get update -q > /dev/null
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -q --no-install-recommends git ca-certificates > /dev/null

# The committed HEAD, as a clone would bring it.
git bundle create "$root/keystel.bundle" HEAD > /dev/null 2>&1
in_root git clone -q /keystel.bundle /root/keystel
rm -f "$root/keystel.bundle"

results=()
failed=0
record() { # record NAME STATUS SECONDS
  results+=("$(printf '%-28s %-8s %5d s (%d min)' "$1" "$( [ "$2" -eq 0 ] && echo passed || echo "FAILED($2)")" "$3" $(($3 / 60)))")
  [ "$2" -eq 0 ] || failed=1
}
logs=$top/build/fresh-debian
mkdir -p "$logs"

# 1. The run command, until it listens.
start=$SECONDS
setsid chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  bash -c 'cd /root/keystel && exec bash scripts/run-keystel.sh' > "$logs/run-keystel.log" 2>&1 &
server=$!
status=1
while kill -0 "$server" 2> /dev/null; do
  if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then status=0; break; fi
  sleep 2
done
record "run command (listening)" "$status" $((SECONDS - start))
kill -- -"$server" 2> /dev/null || true
wait "$server" 2> /dev/null || true
server=
[ "$status" -eq 0 ] || tail -30 "$logs/run-keystel.log"

# 2. The test command, then CI.
run_step() { # run_step NAME LOG COMMAND
  local name=$1 log=$2 status=0
  shift 2
  start=$SECONDS
  in_root bash -c "cd /root/keystel && $*" > "$logs/$log" 2>&1 || status=$?
  record "$name" "$status" $((SECONDS - start))
  [ "$status" -eq 0 ] || tail -40 "$logs/$log"
}
run_step "test command" test.log "bash scripts/test.sh"
if grep -q ' Linking CXX executable bin/keystel-server$' "$logs/test.log"; then
  results+=("  (the test command built keystel-server again)")
  failed=1
fi
for ((i = 1; i <= ci_runs; i++)); do
  run_step ".ci/run #$i" "ci-$i.log" "bash .ci/run"
done

echo "== On a fresh minimal Debian 12 root (logs in $logs):"
printf '%s\n' "${results[@]}"
exit $failed
