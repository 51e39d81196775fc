#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# The console's browser test drives headless Chromium with Selenium.
bash scripts/install-deps.sh chromium chromium-driver python3-selenium
# Warnings fail this build (build.sh hands KEYSTEL_CMAKE_ARGS to CMake).
export KEYSTEL_CMAKE_ARGS="-DKEYSTEL_WERROR=ON ${KEYSTEL_CMAKE_ARGS:-}"
bash scripts/build.sh

export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j2 --timeout 300 "$@"
