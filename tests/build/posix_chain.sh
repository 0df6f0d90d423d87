#!/bin/sh
# The Linux platform is a chain, not a circle: no file of it includes the
# header of a file that includes its own, however far round.
cd "$(dirname "$0")/../../src/platform/posix" || exit 2
edges=$(for f in *.cpp *.h; do
  from=${f%.*}
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\.h".*/\1/p' "$f" |
    while read -r to; do
      [ "$to" != "$from" ] && echo "$from $to"
    done
done)
if ! loops=$(echo "$edges" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
  echo "the platform's files call round in a circle:"; echo "$loops"; exit 1
fi
echo "the platform's files form a chain"
