# TICKS.COM: writes the BIOS timer's tick count (the four bytes at
# 0040:006Ch, 18.2 a second) to standard output, so that a batch file can
# time what runs between two calls: TICKS >> T.BIN.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        movl    0x6C, %eax
        popw    %ds
        movl    %eax, count
        movw    $0x4000, %ax
        movw    $1, %bx
        movw    $4, %cx
        movw    $count, %dx
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
count:
        .long   0

        .section .note.GNU-stack, "", @progbits
