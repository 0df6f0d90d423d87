#!/bin/sh
# The Linux program needs the C library alone at run time: the C++ one is
# over a MiB of peak memory that the run has no use for (a function-local
# static with a guard, a throw or an iostream would pull it in).
#   c_library_only.sh PROGRAM
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
if [ "$needed" != "libc.so.6 " ]; then
  echo "$1 needs more than the C library: $needed"; exit 1
fi
echo "the program needs the C library alone"
