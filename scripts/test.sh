#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# The console's browser test drives headless Chromium with Selenium.
bash scripts/install-deps.sh chromium chromium-driver python3-selenium
# The same flags as the run command's build (warnings are errors in both),
# so the programs it built are not built again: only tests and benchmarks.
bash scripts/build.sh

export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j2 --timeout 300 "$@"
