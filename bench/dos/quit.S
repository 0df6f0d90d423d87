# QUIT.COM: ends the machine when it is QEMU with an isa-debug-exit device
# at port F4h; anywhere else it just returns.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        movw    $0xF4, %dx
        xorb    %al, %al
        outb    %al, %dx
        movw    $0x4C00, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
