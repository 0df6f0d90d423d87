#!/bin/sh
# fuzz/run names the invariant a target broke, in the target's own words:
# every target but one runs clean; the one left breaks an invariant through
# the fake machine's check (PROBE), and then says what libFuzzer says of an
# abort, whose lines must not hide the message.
#   reports.sh PROBE
probe=${1:?the probe}
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(mktemp -d "${TMPDIR:-/tmp}/linelist-fuzz-run.XXXXXX") || exit 2
trap 'rm -rf "$build"' EXIT
mkdir "$build/fuzz"
broken=
for dir in "$here"/fuzz/corpus/*/; do
  t=$(basename "$dir")
  if [ -z "$broken" ]; then
    broken=$t
    printf '#!/bin/sh\n"%s"\n%s\n%s\nexit 1\n' "$probe" \
      'echo "==1== ERROR: libFuzzer: deadly signal"' 'echo "SUMMARY: libFuzzer: deadly signal"' \
      >"$build/fuzz/${t}_fuzz"
  else
    printf '#!/bin/sh\necho "stat::number_of_executed_units: 7"\n' >"$build/fuzz/${t}_fuzz"
  fi
  chmod +x "$build/fuzz/${t}_fuzz"
done
out=$(TMPDIR=$build "$here/fuzz/run" "$build" 1 2>&1)
code=$?
echo "$out"
[ "$code" -ne 0 ] || { echo "FAIL: fuzz/run passed a target that broke an invariant"; exit 1; }
echo "$out" | grep -q "fuzz $broken: FAULT" || { echo "FAIL: the fault is not named"; exit 1; }
echo "$out" | grep -q "the probe's own invariant" ||
  { echo "FAIL: fuzz/run does not show the invariant's own message"; exit 1; }
echo "fuzz/run shows the broken invariant"
