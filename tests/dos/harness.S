# The harness's two interrupt hooks (its entry is guest_start.S).
#
# The keyboard hook runs on the stack of whoever called int 16h: the child,
# the BIOS or DOS's own console driver. It moves to a stack of its own, saves
# every register, calls ServeKeyboard(AX, caller's CS) with DS = ES = SS = CS,
# and answers
# AH = 01h/11h through ZF, which it leaves in the returned flags (lretw $2).
# It never calls DOS, so a call from inside DOS is served like any other.
        .code16

        .text
        .globl KeyboardHook
KeyboardHook:
        cmpb    $0x00, %ah
        je      1f
        cmpb    $0x10, %ah
        je      1f
        cmpb    $0x01, %ah
        je      1f
        cmpb    $0x11, %ah
        je      1f
        ljmpw   *%cs:OldKeyboard
1:
        movw    %ss, %cs:CallerStackSegment
        movl    %esp, %cs:CallerStackPointer
        pushw   %cs
        popw    %ss
        movl    $HookStackTop, %esp
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushw   %cs
        popw    %ds
        pushw   %cs
        popw    %es
        cld
        # The caller's CS, from the interrupt frame on its stack.
        movw    %cs:CallerStackSegment, %es
        movw    %cs:CallerStackPointer, %bx
        movzwl  %es:2(%bx), %ecx
        pushw   %cs
        popw    %es
        pushl   %ecx
        movzwl  %ax, %eax
        pushl   %eax
        calll   ServeKeyboard
        addl    $8, %esp
        movl    %eax, %cs:HookResult
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        movw    %cs:CallerStackSegment, %ss
        movl    %cs:CallerStackPointer, %esp
        movw    %cs:HookResult, %ax
        sti
        # ZF set when no key is there (bit 16 of the result clear); for
        # AH=00h/10h the caller does not look at it.
        testw   $1, %cs:HookResult + 2
        lretw   $2

# Counts the bells rung through the BIOS teletype, then goes on.
        .globl VideoHook
VideoHook:
        cmpw    $0x0E07, %ax
        jne     1f
        incw    %cs:BellCount
1:
        ljmpw   *%cs:OldVideo

        .data
        .globl OldKeyboard, OldVideo, BellCount
OldKeyboard:            .long 0
OldVideo:               .long 0
BellCount:              .word 0
HookResult:             .long 0
CallerStackSegment:     .word 0
CallerStackPointer:     .long 0

        .bss
        .balign 4
        .space  2048
HookStackTop:

        .section .note.GNU-stack, "", @progbits
