#!/usr/bin/env bash
# Configures and builds into build/ (programs in build/bin/).
# Arguments are build targets; none builds everything.
# Builds are serialised with a lock so that two shells never build at once.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build
exec 9>build/.build.lock
flock 9

# Configure every time: subsystem folders join the build when their
# CMakeLists.txt appears, which a plain rebuild would not notice.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > build/.configure.log \
  || { cat build/.configure.log; exit 1; }
if [ $# -eq 0 ]; then
  cmake --build build -j2
else
  for t in "$@"; do cmake --build build -j2 --target "$t"; done
fi
