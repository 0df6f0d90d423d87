#!/bin/sh
# Makes the Debian package of the Linux program and its manual, and checks
# it with lintian:
#   packaging/make_deb.sh BUILD_DIR     writes BUILD_DIR/linelist_VERSION_ARCH.deb
#
# The program is built again for it in BUILD_DIR/deb, with the distribution's
# own flags and hardening (dpkg-buildflags) and without the DOS and Windows
# programs. Needs cmake, g++, dpkg-dev (dpkg-buildflags, dpkg-shlibdeps) and
# lintian.
set -eu
[ $# -eq 1 ] || { echo "usage: make_deb.sh BUILD_DIR" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)
work=$build_dir/deb
stage=$work/stage

. "$source_dir/packaging/release.sh"
architecture=$(dpkg --print-architecture)
deb=$build_dir/linelist_${version}_${architecture}.deb

# The distribution's flags, hardened: fortify, the stack protector, relro and
# bindnow; g++ makes PIE by default on Debian, and the build asks for it too.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(cd "$source_dir" && dpkg-buildflags --get CPPFLAGS) $(cd "$source_dir" && dpkg-buildflags --get CXXFLAGS)"
ldflags=$(cd "$source_dir" && dpkg-buildflags --get LDFLAGS)
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DLINELIST_DOS=OFF -DLINELIST_WINDOWS=OFF \
  -DLINELIST_TESTS=OFF -DLINELIST_BENCH=OFF -DLINELIST_FUZZ=OFF -DLINELIST_SANITIZE=OFF >/dev/null
cmake --build "$work/build" -j "${JOBS:-4}" --target linelist >/dev/null

# The tree, as Debian's policy has it: the program stripped, the manual and
# the changelog compressed, the licence as a machine-readable copyright file.
rm -rf "$stage"
DESTDIR=$stage cmake --install "$work/build" >/dev/null
doc=$stage/usr/share/doc/linelist
mkdir -p "$doc" "$stage/DEBIAN"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/usr/bin/linelist"
gzip -9n "$stage/usr/share/man/man1/linelist.1"
gzip -9n <"$source_dir/packaging/changelog" >"$doc/changelog.gz"
{
  cat <<'HEAD'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: linelist

Files: *
Copyright: 2026 the linelist authors
License: Expat

License: Expat
HEAD
  # The licence's text below its title, each line indented, blank lines as " .".
  sed -n '/^Permission/,$p' "$source_dir/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/linelist"

# Its dependencies as dpkg-shlibdeps finds them, which wants a control file
# of a source package to read.
mkdir -p "$work/shlibs/debian"
printf 'Source: linelist\n\nPackage: linelist\nArchitecture: any\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$stage/usr/bin/linelist" | sed -n 's/^shlibs:Depends=//p')
size=$(du -k -s --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: linelist
Version: $version
Architecture: $architecture
Maintainer: The linelist authors <linelist-authors@example.org>
Installed-Size: $size
Depends: $depends
Section: text
Priority: optional
Description: load a text file, delete one line and insert one
 linelist asks for the name of a text file, loads every line of it into
 memory and shows the lines. It then asks once for a line number to delete,
 shows the lines again, asks once for a line number before which it inserts
 a fixed line, and shows the lines a last time.
 .
 The file is opened for reading only and never written. The program runs on
 any terminal that takes ECMA-48 cursor moves, and shows every byte as its
 glyph of the PC code page 437 in the locale's character set.
CONTROL
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
# No error and no warning; what lintian says besides goes to the output.
lintian --fail-on error,warning --display-info "$deb"
