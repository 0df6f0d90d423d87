# Entry of the .COM at 0100h: CS = DS = ES = SS = the PSP's segment.
# Makes the state the compiled code assumes (DF clear, .bss zeroed, a 32-bit
# stack pointer) and calls main; its result, should it return, is the exit
# code. The break and critical-error handlers are here too: they must run on
# whatever stack they interrupt and touch nothing but one flag.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
        # Enough memory for .bss and the stack? DOS gives less than 64 KiB
        # only when there is no more; SP then marks the top.
        movw    %sp, %ax
        cmpw    $__bss_end + 1024, %ax
        jb      no_memory
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %sp, StartStackPointer
        movzwl  %sp, %esp
        calll   main
        # PlatformExit(int), by its C++ name: it restores the vectors.
        pushl   %eax
        calll   _Z12PlatformExiti
no_memory:
        movb    $0x09, %ah
        movw    $no_memory_text, %dx
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
no_memory_text:
        .ascii  "Not enough memory\r\n$"

        .text
# int 1Bh (Ctrl-Break) and int 23h (DOS saw Ctrl-C): note it and return;
# the core shows it at the next console read or write. Returning from int
# 23h with IRET lets DOS go on with the call it was in.
        .globl BreakHandler
BreakHandler:
        movb    $1, %cs:BreakFlag
        iretw

# int 24h: fail the call (AL = 3) rather than abort past our exit.
        .globl CriticalErrorHandler
CriticalErrorHandler:
        movb    $3, %al
        iretw

        .data
        .globl StartStackPointer
StartStackPointer:
        .word   0

        .section .note.GNU-stack, "", @progbits
