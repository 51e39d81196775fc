#!/usr/bin/env bash
# Renders every window of Keystel and Cardbench into docs/*.png under a
# virtual X display (Xvfb) with a window manager (openbox, for the title
# bars) and a CJK font, in Chinese and again in English (docs/*-en.png).
# Re-runnable: one command, no manual step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh xvfb xauth openbox fonts-wqy-microhei chromium chromium-driver python3-selenium
bash scripts/build.sh window-shot pristine_client_db keystel encoder-sim client_db

# Keystel's files and the simulated encoder of this run, thrown away after.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEYSTEL_DATA_DIR="$work/data" ENCODER_SIM_STATE="$work/encoder-sim.state"
export LANG=C.UTF-8 QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

mkdir -p docs
shots=(main-menu:main-window options-password:options-password options:options test:test-window
       change-password:change-password about:about cardbench:cardbench)
# The same windows in English: each file's name with -en.
shots+=("${shots[@]/%/-en}")

# Openbox's default title bar (icon, label, iconify, maximize, close) leaves a
# fixed-size dialog too little room and elides its caption: keep only the
# label and the close button, as a fixed-size dialog has on Windows.
sed 's|<titleLayout>.*</titleLayout>|<titleLayout>NLC</titleLayout>|' /etc/xdg/openbox/rc.xml > "$work/openbox-rc.xml"

cat > "$work/run.sh" <<'INNER'
set -euo pipefail
openbox --config-file "$OPENBOX_RC" > /dev/null 2>&1 &
wm=$!
sleep 1
for shot in "$@"; do
  window=${shot%%:*}
  file=${shot##*:}
  # A fresh data folder for every window: nothing left from the one before.
  rm -rf "$KEYSTEL_DATA_DIR" "$ENCODER_SIM_STATE"*
  mkdir -p "$KEYSTEL_DATA_DIR"
  cp build/packaging/Client.mdb "$KEYSTEL_DATA_DIR/Client.mdb"
  # English through the locale, as a user would ask for it: window-shot then
  # sets Language=en in the fresh Option.ini, and Cardbench follows the locale.
  language=()
  if [[ $file == *-en ]]; then language=(env LANGUAGE=en); fi
  "${language[@]}" build/tests/bin/window-shot "$window" "docs/$file.png"
done
kill "$wm"
INNER
OPENBOX_RC="$work/openbox-rc.xml" xvfb-run -a -s "-screen 0 1280x900x24" bash "$work/run.sh" "${shots[@]}"

# The operator console in headless Chromium (1024x768 and a phone's width):
# the browser test's own steps, each saved as it is reached.
/usr/bin/python3 tests/console/console_browser_test.py build/bin --screenshots docs
ls -l docs/*.png
