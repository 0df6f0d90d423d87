#!/bin/sh
# Nothing before the CPU check may need more than an 8086: every instruction
# from _start up to cpu_ok, the refusal included, is 8086 code, and every
# jump there stays inside or goes to cpu_ok. QEMU cannot be an 8086 or a 286,
# so this reads the code instead of running it.
#   start_is_8086.sh OBJDUMP NM PROGRAM.elf
objdump=$1 nm=$2 elf=$3
start=$("$nm" "$elf" | awk '$3 == "_start" { print $1 }')
stop=$("$nm" "$elf" | awk '$3 == "cpu_ok" { print $1 }')
if [ -z "$start" ] || [ -z "$stop" ]; then
  echo "no _start or cpu_ok in $elf"; exit 1
fi
"$objdump" -d -m i8086 --start-address=0x$start --stop-address=0x$stop "$elf" | awk -v start=$((0x$start)) -v stop=$((0x$stop)) '
  function hex(text,   value, k) {
    value = 0
    for (k = 1; k <= length(text); k++)
      value = value * 16 + index("0123456789abcdef", substr(text, k, 1)) - 1
    return value
  }
  # Lines of code: "  addr:<TAB>bytes<TAB>instruction"; a long one goes on
  # with more bytes and no instruction.
  /^ *[0-9a-f]+:\t/ {
    split($0, field, "\t")
    if (field[3] == "") next
    n = split(field[2], byte, " ")
    i = 1
    # Prefixes an 8086 has: segments, LOCK, REP.
    while (i <= n && byte[i] ~ /^(26|2e|36|3e|f0|f2|f3)$/) i++
    op = byte[i]
    if (op ~ /^(0f|6[0-9a-f]|c0|c1|c8|c9)$/) { print "not 8086: " $0; bad = 1 }
    if (field[3] ~ /^(pushf|popf)/) flags++
    if (field[3] ~ /^j/ && match(field[3], /[0-9a-f]+ </)) {
      target = hex(substr(field[3], RSTART, RLENGTH - 2))
      if (target < start || target > stop) { print "jumps out: " $0; bad = 1 }
    }
    count++
  }
  END {
    if (count == 0) { print "no code between _start and cpu_ok"; exit 1 }
    if (flags < 4) { print "no FLAGS test before cpu_ok"; exit 1 }
    if (bad) exit 1
    print count " instructions before cpu_ok, all 8086"
  }'
