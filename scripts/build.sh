#!/usr/bin/env bash
# Configures and builds into build/ (programs in build/bin/), or into the
# folder KEYSTEL_BUILD_DIR names (the package build's own).
# Arguments are build targets; none builds everything.
# Builds are serialised with a lock so that two shells never build at once,
# also across work trees of this repository on one machine (two cores).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${KEYSTEL_BUILD_DIR:-build}
mkdir -p "$dir"
exec 9>"${TMPDIR:-/tmp}/keystel-build.lock"
flock 9

# ccache, where installed, makes rebuilds of unchanged units cheap.
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths relative to the tree, so that other clones share the cache.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi

# Configure every time so that a changed CMake list is always taken up.
# Warnings fail every build, the run command's as the test command's: with one
# set of flags, the test command builds only what the run command left out.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYSTEL_WERROR=ON "${launcher[@]}" ${KEYSTEL_CMAKE_ARGS:-} \
  > "$dir/.configure.log" || { cat "$dir/.configure.log"; exit 1; }
if [ $# -eq 0 ]; then
  cmake --build "$dir" -j2
else
  for t in "$@"; do cmake --build "$dir" -j2 --target "$t"; done
fi
