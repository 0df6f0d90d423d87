#!/bin/sh
# The nodes under the memory checkers: each fault of the probe is reported by
# the checker that can see it, at the probe's line that made it, and a run
# that uses every byte of its nodes rightly is reported by neither.
#   checks.sh asan PROBE        the probe built with AddressSanitizer
#   checks.sh memcheck PROBE    the probe run under valgrind's memcheck
#   checks.sh memcheck PROBE SKIP_NOTE   ... or a note of why not, without valgrind
set -u
mode=$1 probe=$2

if [ "$mode" = memcheck ] && ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed (Debian package valgrind)" >"$3"
  echo "skipped: no valgrind"; exit 77
fi

# case, where it is made, and what each checker reports ("-": the checker
# cannot see it; "clean": nothing to report). AddressSanitizer sees no
# uninitialised bytes, and no leaks but malloc's.
cases='
past-a-node|WritePastANode|use-after-poison|Invalid write of size 1
past-the-newest-node|WritePastTheNewestNode|use-after-poison|Invalid write of size 1
into-a-given-back-node|WriteIntoAGivenBackNode|use-after-poison|Invalid write of size 1
into-the-given-back-newest-node|WriteIntoTheGivenBackNewestNode|use-after-poison|Invalid write of size 1
read-a-node-never-written|ReadANodeNeverWritten|-|Conditional jump or move depends on uninitialised value
lose-a-node|LoseANode|-|definitely lost
use-every-byte|UseEveryByte|clean|clean
'

out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "$cases" | while IFS='|' read -r name where asan memcheck; do
  [ -n "$name" ] || continue
  case $mode in
  asan)
    expected=$asan
    if [ "$expected" = - ]; then echo "$name: not for AddressSanitizer"; continue; fi
    ASAN_OPTIONS=detect_leaks=0 "$probe" "$name" >"$out" 2>&1; code=$? ;;
  memcheck)
    expected=$memcheck
    if [ "$expected" = - ]; then echo "$name: not for memcheck"; continue; fi
    valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
      --show-leak-kinds=definite "$probe" "$name" >"$out" 2>&1; code=$? ;;
  esac
  if [ "$expected" = clean ]; then
    if [ $code -eq 0 ] && [ "$(cat "$out")" = "ran to its end" ]; then
      echo "$name: nothing reported"
      continue
    fi
    echo "$name: expected nothing to report, got exit code $code:"
  elif [ $code -ne 0 ] && grep -q "$expected" "$out" && grep -q "$where" "$out"; then
    echo "$name: $mode reports \"$expected\" in $where"
    continue
  else
    echo "$name: expected \"$expected\" in $where, got exit code $code:"
  fi
  sed 's/^/  /' "$out"
  echo failed >>"$out.failed"
done
if [ -e "$out.failed" ]; then rm -f "$out.failed"; exit 1; fi
