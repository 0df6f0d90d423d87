#!/bin/sh
# Makes a download for each platform's users from a build that has the DOS
# and Windows programs (plain make), each with the licence and a short text
# README in its platform's way:
#   packaging/make_dist.sh BUILD_DIR     writes into BUILD_DIR
#     linelist.zip                  the FreeDOS package, as its package tools
#                                   install it: APPINFO\LINELIST.LSM,
#                                   BIN\LINELIST.COM, DOC\LINELIST\ (README.TXT,
#                                   LICENSE.TXT) and SOURCE\LINELIST\SOURCES.ZIP
#     linelist-VERSION-win64.zip    linelist.exe, README.txt, LICENSE.txt
#     linelist-VERSION.tar.gz       the sources, as git archive gives them
# The sources are those of the commit checked out (HEAD). Texts have CR LF
# line ends on DOS and Windows; each file is dated the release's date, so the
# same commit makes the same archives. Needs git, zip and gzip.
set -eu
[ $# -eq 1 ] || { echo "usage: make_dist.sh BUILD_DIR" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
. "$source_dir/packaging/release.sh"
for program in "$build_dir/dos/LINELIST.COM" "$build_dir/windows/linelist.exe"; do
  [ -f "$program" ] || { echo "make_dist.sh: no $program: build the programs first (make)" >&2; exit 1; }
done
work=$build_dir/dist
rm -rf "$work"
mkdir -p "$work"

# A text with the version in, its lines ended with CR LF.
dos_text() { sed "s/@VERSION@/$version/g; s/\$/\r/" "$1" >"$2"; }
# A zip of the folder's files, by their paths inside it, dated the release.
zip_folder() {
  (cd "$1" && find . -exec touch -h -d "$release_time" {} + &&
    find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -q -X -9 "$2" -@)
}

# The source, as git archive gives it, once as a tarball and once as a zip.
tarball=$build_dir/linelist-$version.tar.gz
git -C "$source_dir" archive --format=tar --prefix="linelist-$version/" HEAD | gzip -9n >"$tarball"

# The FreeDOS package.
dos=$work/freedos
mkdir -p "$dos/APPINFO" "$dos/BIN" "$dos/DOC/LINELIST" "$dos/SOURCE/LINELIST"
cat >"$work/LINELIST.LSM" <<LSM
Begin3
Title:          linelist
Version:        $version
Entered-date:   $release_date
Description:    Loads a text file, deletes one line and inserts one
Keywords:       text, lines, list, edit, file
Author:         the linelist authors
Maintained-by:  the linelist authors
Platforms:      DOS (i386, DOS 3.1 or later), FreeDOS
Copying-policy: MIT
End
LSM
dos_text "$work/LINELIST.LSM" "$dos/APPINFO/LINELIST.LSM"
cp "$build_dir/dos/LINELIST.COM" "$dos/BIN/LINELIST.COM"
dos_text "$source_dir/packaging/freedos/README.TXT" "$dos/DOC/LINELIST/README.TXT"
dos_text "$source_dir/LICENSE" "$dos/DOC/LINELIST/LICENSE.TXT"
git -C "$source_dir" archive --format=zip --prefix="linelist-$version/" HEAD \
  >"$dos/SOURCE/LINELIST/SOURCES.ZIP"
rm -f "$build_dir/linelist.zip"
zip_folder "$dos" "$build_dir/linelist.zip"

# The Windows zip.
windows=$work/windows
mkdir -p "$windows"
cp "$build_dir/windows/linelist.exe" "$windows/linelist.exe"
dos_text "$source_dir/packaging/windows/README.txt" "$windows/README.txt"
dos_text "$source_dir/LICENSE" "$windows/LICENSE.txt"
win=$build_dir/linelist-$version-win64.zip
rm -f "$win"
zip_folder "$windows" "$win"

echo "$build_dir/linelist.zip"
echo "$win"
echo "$tarball"
