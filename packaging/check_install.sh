#!/bin/sh
# What `cmake --install` ships is the program the scenario table ran, and
# turning the tests and benchmarks on changes nothing in how it is built, so
# `make` builds that program too:
#   packaging/check_install.sh BUILD_DIR
# installs BUILD_DIR into a folder of its own and compares the program and
# the manual with what the build made; then configures the source afresh, as
# `make` does (same build type, no tests, no benchmarks), and compares every
# compile and link command of the program with BUILD_DIR's.
set -eu
[ $# -eq 1 ] || { echo "usage: check_install.sh BUILD_DIR" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

cmake --install "$build" --prefix "$work/usr" >/dev/null
if cmp -s "$work/usr/bin/linelist" "$build/linelist"; then
  echo "cmake --install ships the program the table ran"
else
  echo "cmake --install ships another program than $build/linelist"; fail=1
fi
if ! cmp -s "$work/usr/share/man/man1/linelist.1" "$source_dir/doc/linelist.1"; then
  echo "cmake --install ships no manual, or another one"; fail=1
fi

# The program's commands, with the build's own folder named B.
commands() {
  grep -o '"command": "[^"]*linelist\(_core\|_posix\)\{0,1\}\.dir/[^"]*"' "$1/compile_commands.json" |
    sed "s#$1#B#g" | LC_ALL=C sort
  sed "s#$1#B#g" "$1/CMakeFiles/linelist.dir/link.txt"
}
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
cmake -S "$source_dir" -B "$work/plain" -DCMAKE_BUILD_TYPE="$type" \
  -DLINELIST_TESTS=OFF -DLINELIST_BENCH=OFF >/dev/null
if [ "$(commands "$build")" = "$(commands "$work/plain")" ]; then
  echo "the tests change nothing in how the program is built ($type)"
else
  echo "the program is built otherwise with the tests on than without them:"
  commands "$build" >"$work/tests-on"
  commands "$work/plain" >"$work/tests-off"
  diff "$work/tests-off" "$work/tests-on" || true
  fail=1
fi
exit $fail
