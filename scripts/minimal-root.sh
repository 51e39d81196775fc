# Sourced by the scripts that test in a clean Debian 12 root
# (package-test.sh, fresh-debian-test.sh). Sets `cache` and `base`, and makes
# the minimal root once with debootstrap (network needed), cached outside the
# repository in $KEYSTEL_PKGTEST_CACHE (default /var/cache/keystel-pkgtest);
# every run works on a fresh copy of it. Downloaded packages are kept in
# $cache/archives.
cache=${KEYSTEL_PKGTEST_CACHE:-/var/cache/keystel-pkgtest}
base=$cache/bookworm
if [ ! -d "$base" ]; then
  echo "Making the minimal Debian 12 root in $base (once)..."
  mkdir -p "$cache"
  rm -rf "$base.tmp"
  debootstrap --variant=minbase bookworm "$base.tmp" http://deb.debian.org/debian
  mv "$base.tmp" "$base"
fi
mkdir -p "$cache/archives/partial"
