#!/bin/sh
# The Windows program's command line under Wine: /? and --help print the
# usage, --version the version and copyright, anything else is refused with
# one line on standard error and exit code 2; none of them opens the console.
#   command_line.sh WINE64 PREFIX LINELIST.EXE
wine=$1 prefix=$2 program=$3
export WINEPREFIX="$prefix" WINEDEBUG=-all
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

run() {
  # run CODE OUT ERR ARG...
  code=$1 out=$2 err=$3
  shift 3
  "$wine" "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
  got=$?
  first_out=$(head -n 1 "$work/out" | tr -d '\r')
  first_err=$(head -n 1 "$work/err" | tr -d '\r')
  if [ "$got" != "$code" ] || [ "$first_out" != "$out" ] || [ "$first_err" != "$err" ]; then
    echo "FAIL linelist.exe $*: exit $got, output |$first_out|, errors |$first_err|;" \
      "expected exit $code, |$out|, |$err|"
    failed=1
  else
    echo "PASS linelist.exe $*"
  fi
}

run 0 "Usage: linelist" "" "/?"
run 0 "Usage: linelist" "" --help
run 0 "linelist 1.0" "" --version
refused="': linelist takes no arguments and asks for the file name (see linelist /?)"
run 2 "" "linelist: unexpected argument '-h$refused" -h
run 2 "" "linelist: unexpected argument '/h$refused" /h
run 2 "" "linelist: unexpected argument 'NOTE.TXT$refused" NOTE.TXT
run 2 "" "linelist: unexpected argument 'extra$refused" --help extra

# The version's copyright line, every line CR LF.
"$wine" "$program" --version >"$work/out" 2>/dev/null </dev/null
if ! grep -q '^Copyright (C) 2026 the linelist authors' "$work/out" ||
  [ "$(grep -c "$(printf '\r')\$" "$work/out")" != "$(wc -l <"$work/out")" ]; then
  echo "FAIL --version: no copyright line, or a line not ended CR LF"
  failed=1
fi
exit $failed
