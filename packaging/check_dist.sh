#!/bin/sh
# Each download of make_dist.sh as its users have it, from a build that has
# made them:
#   check_dist.sh freedos BUILD_DIR DRIVER AID.COM FLOPPY WORK [SKIP_NOTE]
#       the FreeDOS package: its files, the LSM record, texts with CR LF of
#       at most 80 columns, the program and sources the build has; then,
#       unpacked onto a copy of FLOPPY, BIN\LINELIST.COM run there under
#       QEMU by DRIVER (tests/dist/freedos_package.cpp)
#   check_dist.sh windows BUILD_DIR WORK RUNNER HARNESS.EXE TABLE.scn [WINE_OPTION...]
#       the Windows zip: its three files, texts with CR LF; then the scenario
#       table on the linelist.exe unpacked, under Wine (RUNNER, the Wine
#       runner, and its harness)
#   check_dist.sh source BUILD_DIR WORK
#       the tarball: exactly the commit's files under linelist-VERSION/, and
#       built there with the README's command (make), the programs made
set -eu
[ $# -ge 3 ] || { echo "usage: see check_dist.sh" >&2; exit 2; }
what=$1 build=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/packaging/release.sh"
fail=0
bad() { echo "$*"; fail=1; }

# Every line of the text ends with CR LF and holds at most 80 columns.
dos_text() {
  [ -s "$1" ] || { bad "$2: empty"; return; }
  lf=$(grep -c '' "$1")
  crlf=$(grep -c "$(printf '\r')\$" "$1")
  [ "$lf" -eq "$crlf" ] && [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ] ||
    bad "$2: not every line ends with CR LF"
  wide=$(tr -d '\r' <"$1" | awk 'length > 80 { print FNR }' | head -n 3)
  [ -z "$wide" ] || bad "$2: lines wider than 80 columns: $wide"
}

# The files in a zip, one a line, sorted.
zip_files() { unzip -Z1 "$1" | grep -v '/$' | LC_ALL=C sort; }

# What git archive makes of the commit, under linelist-VERSION/.
commit_files() {
  git -C "$source_dir" ls-tree -r --name-only HEAD | sed "s|^|linelist-$version/|" | LC_ALL=C sort
}

case $what in
freedos)
  [ $# -ge 6 ] || { echo "usage: check_dist.sh freedos BUILD_DIR DRIVER AID.COM FLOPPY WORK [SKIP_NOTE]" >&2; exit 2; }
  driver=$3 aid=$4 floppy=$5 work=$6 note=${7:-}
  package=$build/linelist.zip
  rm -rf "$work"
  mkdir -p "$work/tree"
  expected='APPINFO/LINELIST.LSM
BIN/LINELIST.COM
DOC/LINELIST/LICENSE.TXT
DOC/LINELIST/README.TXT
SOURCE/LINELIST/SOURCES.ZIP'
  [ "$(zip_files "$package")" = "$expected" ] || bad "linelist.zip holds: $(zip_files "$package" | tr '\n' ' ')"
  unzip -q "$package" -d "$work/tree"
  tree=$work/tree
  for text in APPINFO/LINELIST.LSM DOC/LINELIST/README.TXT DOC/LINELIST/LICENSE.TXT; do
    dos_text "$tree/$text" "$text"
  done
  fields=$(tr -d '\r' <"$tree/APPINFO/LINELIST.LSM" | sed 's/:.*//')
  [ "$fields" = "$(printf '%s\n' Begin3 Title Version Entered-date Description Keywords Author \
    Maintained-by Platforms Copying-policy End)" ] || bad "the LSM record's fields: $(echo $fields)"
  grep -q "^Version: *$version$(printf '\r')\$" "$tree/APPINFO/LINELIST.LSM" ||
    bad "the LSM record has another version than $version"
  grep -q "^Entered-date: *$release_date$(printf '\r')\$" "$tree/APPINFO/LINELIST.LSM" ||
    bad "the LSM record has another date than $release_date"
  cmp -s "$tree/BIN/LINELIST.COM" "$build/dos/LINELIST.COM" || bad "BIN/LINELIST.COM is not the build's"
  [ "$(zip_files "$tree/SOURCE/LINELIST/SOURCES.ZIP")" = "$(commit_files)" ] ||
    bad "SOURCES.ZIP does not hold the commit's files"
  [ $fail -eq 0 ] && echo "linelist.zip: the FreeDOS package's files, LSM record and texts"
  set +e
  "$driver" --image "$floppy" --tree "$tree" --aid "$aid" --work "$work/machine" \
    ${note:+--skip-note "$note"}
  code=$?
  set -e
  [ $code -eq 77 ] && exit 77
  [ $code -eq 0 ] || fail=1
  ;;
windows)
  [ $# -ge 6 ] || { echo "usage: check_dist.sh windows BUILD_DIR WORK RUNNER HARNESS.EXE TABLE.scn [WINE_OPTION...]" >&2; exit 2; }
  work=$3 runner=$4 harness=$5 table=$6
  shift 6
  zip=$build/linelist-$version-win64.zip
  rm -rf "$work"
  mkdir -p "$work/unpacked"
  [ "$(zip_files "$zip")" = "$(printf '%s\n' LICENSE.txt README.txt linelist.exe)" ] ||
    bad "$(basename "$zip") holds: $(zip_files "$zip" | tr '\n' ' ')"
  unzip -q "$zip" -d "$work/unpacked"
  for text in README.txt LICENSE.txt; do dos_text "$work/unpacked/$text" "$text"; done
  cmp -s "$work/unpacked/linelist.exe" "$build/windows/linelist.exe" || bad "linelist.exe is not the build's"
  [ $fail -eq 0 ] && echo "$(basename "$zip"): its three files and texts"
  if "$runner" "$@" --shared-server --work "$work/wine" --harness "$harness" \
    --program "$work/unpacked/linelist.exe" "$table" >"$work/table.log" 2>&1; then
    echo "the unpacked linelist.exe under Wine: $(tail -n 1 "$work/table.log")"
  else
    grep -v '^PASS\|^SKIP' "$work/table.log"; bad "the table fails on the unpacked linelist.exe"
  fi
  ;;
source)
  work=$3
  tarball=$build/linelist-$version.tar.gz
  rm -rf "$work"
  mkdir -p "$work"
  [ "$(tar -tzf "$tarball" | grep -v '/$' | LC_ALL=C sort)" = "$(commit_files)" ] ||
    bad "$(basename "$tarball") does not hold exactly the commit's files"
  tar -xzf "$tarball" -C "$work"
  # The README's command for the programs, in a folder that is no git
  # checkout.
  if env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$work/linelist-$version" JOBS="${JOBS:-4}" \
    >"$work/make.log" 2>&1; then
    tree=$work/linelist-$version/build
    case $("$tree/linelist" --version | head -n 1) in
    "linelist $version") echo "$(basename "$tarball"): make builds linelist $version" ;;
    *) bad "the program built from the tarball says: $("$tree/linelist" --version | head -n 1)" ;;
    esac
    for program in dos/LINELIST.COM windows/linelist.exe; do
      [ -s "$tree/$program" ] || bad "make built no $program from the tarball"
    done
  else
    tail -n 30 "$work/make.log"; bad "make fails in the unpacked tarball"
  fi
  ;;
*)
  echo "usage: check_dist.sh freedos|windows|source BUILD_DIR ..." >&2; exit 2 ;;
esac
exit $fail
