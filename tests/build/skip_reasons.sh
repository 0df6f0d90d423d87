#!/bin/sh
# ctest shows nothing of a skipped test but its name, so a test that skips
# leaves why in DIR/NAME, one line, and ctest shows those lines after its
# run; it clears DIR before, so only this run's skips are shown.
#   skip_reasons.sh clear|show DIR
case $1 in
  clear)
    rm -rf "$2" && mkdir -p "$2" ;;
  show)
    for note in "$2"/*; do
      [ -f "$note" ] && echo "$(basename "$note") skipped: $(cat "$note")"
    done ;;
esac
exit 0
