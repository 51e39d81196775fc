#!/usr/bin/env bash
# Installs what is missing, builds, and starts Keystel with the simulated encoder.
# Without a display it runs on Qt's offscreen platform; Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

# With a small CJK font (5 MB), so that the windows' Chinese texts never show as boxes.
bash scripts/install-deps.sh fonts-wqy-microhei
bash scripts/build.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Keystel headless (QT_QPA_PLATFORM=offscreen)."
  echo "Messages the window would show go to stderr. Press Ctrl-C to stop."
  export QT_QPA_PLATFORM=offscreen
fi
exec build/bin/keystel
