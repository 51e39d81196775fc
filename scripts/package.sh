#!/usr/bin/env bash
# Builds the two Debian packages into build-deb/:
#   keystel-server_<version>_<arch>.deb  the daemon, keystel-pms, the simulated
#                                        encoder and its tool, the units
#   keystel_<version>_<arch>.deb         the window program and Cardbench
# Install: sudo apt-get install ./build-deb/keystel-server_*.deb
#
# The programs are built in their own folder with Debian's hardening flags
# (dpkg-buildflags) and without tests, installed per package into a staging
# folder and packed with dpkg-deb the way debhelper would: stripped, man
# pages and changelog compressed, dependencies from dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

bash scripts/install-deps.sh dpkg-dev file
umask 022

out=build-deb
mkdir -p "$out"
# Debian's flags, the preprocessor's included (CMake reads no CPPFLAGS).
get_flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cat > "$out/debian-flags.cmake" <<FLAGS
set(CMAKE_C_FLAGS "$(get_flag CFLAGS) $(get_flag CPPFLAGS)" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS "$(get_flag CXXFLAGS) $(get_flag CPPFLAGS)" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS "$(get_flag LDFLAGS)" CACHE STRING "" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS "$(get_flag LDFLAGS)" CACHE STRING "" FORCE)
set(CMAKE_MODULE_LINKER_FLAGS "$(get_flag LDFLAGS)" CACHE STRING "" FORCE)
FLAGS

KEYSTEL_BUILD_DIR=$out KEYSTEL_CMAKE_ARGS="-C $top/$out/debian-flags.cmake -DCMAKE_BUILD_TYPE=None \
-DBUILD_TESTING=OFF -DKEYSTEL_WERROR=OFF -DCMAKE_INSTALL_PREFIX=/usr -DKEYSTEL_DATA_DIR_DEFAULT=/var/lib/keystel \
-DKEYSTEL_ENCODER_SIM_STATE=/var/lib/keystel/encoder/encoder-sim.state ${KEYSTEL_PACKAGE_CMAKE_ARGS:-}" \
  bash scripts/build.sh package_programs

# Version, maintainer and folders as the build chose them.
. "$out/packaging/package.env"
arch=$(dpkg --print-architecture)
debian=$top/packaging/debian

# dpkg-shlibdeps reads the packages' names from a debian/control.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debian"
printf 'Source: keystel\n\nPackage: keystel-server\nArchitecture: any\n\nPackage: keystel\nArchitecture: any\n' \
  > "$work/debian/control"

# make_package NAME COMPONENT DEPENDS SECTION SUMMARY DESCRIPTION-FILE
make_package() {
  local name=$1 component=$2 depends=$3 section=$4 summary=$5 description=$6
  local stage=$work/$name
  rm -rf "$stage"
  DESTDIR=$stage cmake --install "$out" --component "$component" > /dev/null

  # As dh_strip: no debug information, no comment or note sections.
  find "$stage" -type f | while read -r f; do
    case $(file -b "$f") in
      ELF*shared\ object*pie\ executable* | ELF*executable*)
        strip --remove-section=.comment --remove-section=.note "$f" ;;
      ELF*shared\ object*)
        strip --remove-section=.comment --remove-section=.note --strip-unneeded "$f"
        chmod 0644 "$f" ;;
    esac
  done
  # As dh_installman, dh_installchangelogs, dh_installdocs.
  find "$stage/usr/share/man" -type f -exec gzip -9n {} +
  install -d "$stage/usr/share/doc/$name"
  install -m 0644 "$debian/copyright" "$stage/usr/share/doc/$name/copyright"
  gzip -9nc "$out/packaging/changelog" > "$stage/usr/share/doc/$name/changelog.Debian.gz"

  # Dependencies of the ELF files; the private libraries are the server's.
  local elves=()
  while IFS= read -r f; do elves+=("$f"); done < <(find "$stage" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF"' _ {} \; -print)
  local shlibs
  shlibs=$(cd "$work" && dpkg-shlibdeps -O --ignore-missing-info -l"$work/keystel-server$KEYSTEL_LIB_DIR" \
             "${elves[@]}" 2> "$work/shlibdeps.err" | sed -n 's/^shlibs:Depends=//p') \
    || { cat "$work/shlibdeps.err"; exit 1; }

  install -d -m 0755 "$stage/DEBIAN"
  {
    echo "Package: $name"
    echo "Source: keystel"
    echo "Version: $KEYSTEL_VERSION"
    echo "Architecture: $arch"
    echo "Maintainer: $KEYSTEL_MAINTAINER"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
    echo "Depends: ${depends:+$depends, }$shlibs"
    # The first package was one "keystel" holding everything in /opt/keystel.
    if [ "$name" = keystel-server ]; then
      echo "Breaks: keystel (<< 1.0.0.0-1)"
      echo "Replaces: keystel (<< 1.0.0.0-1)"
    fi
    [ "$name" = keystel ] && echo "Recommends: fonts-wqy-microhei"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Description: $summary"
    sed 's/^$/./; s/^/ /' "$description"
  } > "$stage/DEBIAN/control"
  for script in preinst postinst prerm postrm; do
    if [ -f "$debian/$name.$script" ]; then
      install -m 0755 "$debian/$name.$script" "$stage/DEBIAN/$script"
    fi
  done
  (cd "$stage" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
    > "$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/md5sums" "$stage/DEBIAN/control"

  rm -f "$out/${name}_"*.deb
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/${name}_${KEYSTEL_VERSION}_${arch}.deb" > /dev/null
}

make_package keystel-server server "adduser" net \
  "door-lock card interface server for hotel PMS" "$debian/keystel-server.description"
make_package keystel gui "keystel-server (= $KEYSTEL_VERSION)" misc \
  "door-lock card interface server's window program and Cardbench" "$debian/keystel.description"
ls -l "$out"/*.deb
