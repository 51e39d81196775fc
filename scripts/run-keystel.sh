#!/usr/bin/env bash
# Installs what is missing, builds, and starts Keystel with the simulated encoder.
# Without a display it runs on Qt's offscreen platform; Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# A small CJK font (5 MB), so that the windows' Chinese texts never show as boxes.
if ! dpkg-query -W -f='${Status}' fonts-wqy-microhei 2>/dev/null | grep -q 'install ok installed'; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "Installing the CJK font fonts-wqy-microhei"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q fonts-wqy-microhei \
    || { $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q fonts-wqy-microhei; }
fi
bash scripts/build.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Keystel headless (QT_QPA_PLATFORM=offscreen)."
  echo "Messages the window would show go to stderr. Press Ctrl-C to stop."
  export QT_QPA_PLATFORM=offscreen
fi
exec build/bin/keystel
