#!/usr/bin/env bash
# Installs what is missing, builds, and starts Keystel with the simulated encoder:
# the operator window where there is a display, else keystel-server, the same
# server with no window. Ctrl-C stops either.
set -euo pipefail
cd "$(dirname "$0")/.."

# With a small CJK font (5 MB), so that the windows' Chinese texts never show as
# boxes, and curl for the README's console examples.
bash scripts/install-deps.sh fonts-wqy-microhei curl
# The programs alone: the tests and benchmarks are the test command's.
bash scripts/build.sh programs

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting keystel-server, the server with no window."
  echo "Its errors go to stderr and the day's log. Press Ctrl-C to stop."
  exec build/bin/keystel-server
fi
exec build/bin/keystel
