#!/bin/sh
# The core must build for DOS too: it may include only freestanding headers,
# its own headers, the platform seam and the byte scan beside it.
cd "$(dirname "$0")/../../src" || exit 2
bad=$(grep -n '^[[:space:]]*#[[:space:]]*include' list/* console/* dialogue/* |
  grep -v -E '<(cstdint|cstddef|climits|type_traits|new)>|"(list|console|dialogue)/[a-z_]+\.h"|"platform/(Platform|byte_scan)\.h"')
if [ -n "$bad" ]; then
  echo "not freestanding:"; echo "$bad"; exit 1
fi
echo "core includes only freestanding headers"
