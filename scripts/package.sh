#!/usr/bin/env bash
# Builds everything and makes the Debian package build/keystel_<version>_<arch>.deb
# (install it with: sudo apt-get install ./build/keystel_*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

# cpack installs the build into its staging folder; under the build lock so
# that it never reads a tree that another shell is rebuilding.
cd build
exec 9>"${TMPDIR:-/tmp}/keystel-build.lock"
flock 9
rm -f keystel_*.deb
cpack -G DEB
ls -l keystel_*.deb
