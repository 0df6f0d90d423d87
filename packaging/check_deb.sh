#!/bin/sh
# Makes the package (make_deb.sh, which runs lintian on it), then installs it
# into a dpkg root of its own, as a user's apt-get would into /: the program
# answers --version, the scenario table passes on the program installed (when
# a runner and the tables are given), man finds the manual, and removing it
# leaves nothing.
#   packaging/check_deb.sh BUILD_DIR [E2E_RUNNER TABLE.scn...]
# The machine's own dpkg database and / are never touched.
set -eu
[ $# -eq 1 ] || [ $# -ge 3 ] || {
  echo "usage: check_deb.sh BUILD_DIR [E2E_RUNNER TABLE.scn...]" >&2; exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
build=$1
shift
made=$(mktemp)
if ! "$here/make_deb.sh" "$build" >"$made"; then
  cat "$made"; rm -f "$made"; echo "the package was not made, or lintian found fault with it"
  exit 1
fi
deb=$(head -n 1 "$made")
tail -n +2 "$made"
rm -f "$made"
echo "lintian: no error and no warning on $(basename "$deb")"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 0755 "$root"  # man reads the pages as its own user
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
before=$(cd "$root" && find . | LC_ALL=C sort)
# The libraries it depends on are the machine's, not this root's.
dpkg_in_root() {
  dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless "$@" \
    >"$root.log" 2>&1 || { cat "$root.log"; rm -f "$root.log"; exit 1; }
  rm -f "$root.log"
}
dpkg_in_root --force-depends -i "$deb"

fail=0
version=$("$root/usr/bin/linelist" --version)
case $version in
"linelist "*"
Copyright (C) "*"
License MIT"*) echo "installed: $(echo "$version" | head -n 1)" ;;
*) echo "--version says: $version"; fail=1 ;;
esac
if [ $# -ge 2 ]; then
  runner=$1
  shift
  table=$(mktemp)
  if "$runner" --program "$root/usr/bin/linelist" "$@" >"$table" 2>&1; then
    echo "the table on the installed program: $(tail -n 1 "$table")"
  else
    grep -v '^PASS\|^SKIP' "$table"; echo "the table fails on the installed program"; fail=1
  fi
  rm -f "$table"
fi
if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man -M "$root/usr/share/man" linelist 2>&1 | col -b 2>/dev/null || true)
  for section in NAME SYNOPSIS "EXIT STATUS" AUTHORS "REPORTING BUGS" COPYRIGHT "SEE ALSO"; do
    if ! printf '%s\n' "$page" | grep -q "^$section\$"; then
      echo "man linelist shows no $section section"; fail=1
    fi
  done
  [ $fail -eq 0 ] && echo "man linelist shows the manual"
else
  echo "no man here: the manual is not looked up by name"
fi

dpkg_in_root --purge linelist
after=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | LC_ALL=C sort)
expected=$(printf '%s\n' "$before" | grep -Ev '^\./var/lib/dpkg(/|$)')
if [ "$after" != "$expected" ]; then
  echo "left behind after removal:"
  printf '%s\n' "$after" | grep -vxF "$expected" || true
  fail=1
else
  echo "removed: nothing left behind"
fi
exit $fail
