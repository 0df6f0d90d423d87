#!/bin/sh
# The man page formats without a warning, and its keys are the keys that
# --help lists, as a reader of either sees them.
#   man_page.sh format PAGE
#   man_page.sh keys PAGE PROGRAM
set -u
page=$2

case $1 in
format)
  warnings=$(groff -man -ww -z "$page" 2>&1) || { echo "groff failed: $warnings"; exit 1; }
  if [ -n "$warnings" ]; then echo "$warnings"; exit 1; fi
  echo "the page formats without warnings"
  ;;
keys)
  # Rendered wide enough that nothing wraps or hyphenates; the layouts differ,
  # so the words are compared.
  from_page=$(groff -man -Tascii -P-cbou -rLL=1000n "$page" 2>/dev/null |
    awk '/^KEYS$/ { on = 1; next } on && /^[^ ]/ { exit } on' | tr -s ' \n' '  ' | sed 's/^ //; s/ $//')
  from_help=$("$3" --help |
    awk '/^Keys while an answer is typed:$/ { on = 1; next } on && /^$/ { exit } on' |
    tr -s ' \n' '  ' | sed 's/^ //; s/ $//')
  if [ -z "$from_page" ] || [ "$from_page" != "$from_help" ]; then
    printf 'the page says:\n  %s\n--help says:\n  %s\n' "$from_page" "$from_help"
    exit 1
  fi
  echo "--help lists the keys of the page"
  ;;
*)
  echo "usage: man_page.sh format PAGE | keys PAGE PROGRAM"; exit 2
  ;;
esac
