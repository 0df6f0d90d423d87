# Entry of the .COM at 0100h: CS = DS = ES = SS = the PSP's segment.
#
# Everything up to cpu_ok is 8086 code, so that an older CPU is told why the
# program stops instead of running into its first 386 instruction. Then the
# DOS version and the memory block are checked, the state the compiled code
# assumes is made (DF clear, .bss zeroed, a 32-bit stack pointer) and main is
# called; its result, should it return, is the exit code.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        # No interrupt may push onto the stack DOS left until SP is ours:
        # SP itself may point past the block (DOSBox sets FFFEh whatever the
        # block's size), and a timer tick there would write past it.
        cli
        cld
        # The stack goes to the top of the block DOS gave us: the PSP's word
        # at offset 2 is the segment just past it.
        movw    2, %ax
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $0x1000, %ax
        jae     1f
        movb    $4, %cl
        shlw    %cl, %ax
        jmp     2f
1:      xorw    %ax, %ax
2:      decw    %ax
        decw    %ax
        movw    %ax, %sp
        sti
        # FLAGS bits 12-15 are always set on an 8086 or 80186 and always
        # clear in real mode on a 286; a 386 can change them.
        pushf
        popw    %dx
        movw    %dx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      old_cpu
        movw    %dx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        pushw   %dx
        popf
        testw   $0x7000, %ax
        jnz     cpu_ok
old_cpu:
        movw    $old_cpu_text, %dx
# One line through DOS and exit code 1, in 8086 code and DOS 1 calls: DOS 1
# has no exit code, and int 20h ends the program there (CS is the PSP).
refuse:
        movb    $0x09, %ah
        int     $0x21
        movb    $0x30, %ah
        int     $0x21
        cmpb    $2, %al
        jb      1f
        movw    $0x4C01, %ax
        int     $0x21
1:      int     $0x20

# From here on the CPU is a 386 or later.
cpu_ok:
        # Handle calls need DOS 2.0, failing a call from the critical-error
        # handler 3.1. DOS 1 answers AL = 0.
        movb    $0x30, %ah
        int     $0x21
        movw    $old_dos_text, %dx
        cmpb    $3, %al
        jb      refuse
        ja      dos_ok
        cmpb    $10, %ah
        jb      refuse
dos_ok:
        # The block must hold .bss and the stack's reserve; the heap gets
        # what lies between them.
        movw    $__bss_end, %ax
        addw    $StackReserve, %ax
        movw    $no_memory_text, %dx
        cmpw    %ax, %sp
        jb      refuse
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %sp, StartStackPointer
        movw    2, %ax
        movw    %cs, %bx
        subw    %bx, %ax
        movw    %ax, BlockParagraphs
        movzwl  %sp, %esp
        calll   main
        # PlatformExit(int), by its C++ name: it restores the vectors. Its
        # argument goes in EAX (-mregparm), where main left its result.
        calll   _Z12PlatformExiti

        .section .rodata
old_cpu_text:
        .ascii  "This program needs a 386 or later.\r\n$"
old_dos_text:
        .ascii  "This program needs DOS 3.1 or later.\r\n$"
no_memory_text:
        .ascii  "Not enough memory\r\n$"

        .data
        .globl StartStackPointer
StartStackPointer:
        .word   0
# The paragraphs of the block DOS gave, from the PSP.
        .globl BlockParagraphs
BlockParagraphs:
        .word   0

# The vectors the program takes: number, our handler, and what the vector
# held before (offset, segment), filled in by TakeVectors.
Hooks:
        .word   0x0C, StackFaultHandler
        .globl PreviousStackFaultHandler
PreviousStackFaultHandler:
        .word   0, 0
        .word   0x0D, LimitFaultHandler
        .globl PreviousFaultHandler
PreviousFaultHandler:
        .word   0, 0
        .word   0x1B, CtrlBreakHandler, 0, 0
        .word   0x23, BreakHandler, 0, 0
        .word   0x24, CriticalErrorHandler, 0, 0
HooksEnd:
HooksTaken:
        .byte   0
        .balign 2
# The PSP's terminate address (offset 0Ah) as DOS set it: where the run
# goes on once the program has ended.
SavedTerminate:
        .word   0, 0

        .text
# TakeVectors() and RestoreVectors(), called from C++ (32-bit returns).
# RestoreVectors may be called again and then does nothing; it reads only
# through CS, as the terminate handler calls it with DS unknown.
        .globl TakeVectors
TakeVectors:
        pushal
        pushw   %es
        movw    $Hooks, %si
1:      movb    (%si), %al
        movb    $0x35, %ah
        int     $0x21
        movw    %bx, 4(%si)
        movw    %es, 6(%si)
        movb    (%si), %al
        movb    $0x25, %ah
        movw    2(%si), %dx
        int     $0x21
        addw    $8, %si
        cmpw    $HooksEnd, %si
        jb      1b
        movl    0x0A, %eax
        movl    %eax, SavedTerminate
        movw    $TerminateHandler, 0x0A
        movw    %cs, 0x0C
        movb    $1, HooksTaken
        popw    %es
        popal
        retl

        .globl RestoreVectors
RestoreVectors:
        pushf
        pushw   %ax
        pushw   %si
        pushw   %di
        pushw   %es
        cmpb    $0, %cs:HooksTaken
        je      2f
        xorw    %ax, %ax
        movw    %ax, %es
        movw    $Hooks, %si
        cli
1:      movzbw  %cs:(%si), %di
        shlw    $2, %di
        movw    %cs:4(%si), %ax
        movw    %ax, %es:(%di)
        movw    %cs:6(%si), %ax
        movw    %ax, %es:2(%di)
        addw    $8, %si
        cmpw    $HooksEnd, %si
        jb      1b
        movb    $0, %cs:HooksTaken
2:      popw    %es
        popw    %di
        popw    %si
        popw    %ax
        popf
        retl

# DOS comes here at the end of every run, through the PSP's terminate
# address, with our memory given back but untouched and the stack the
# parent's. It has put back 22h, 23h and 24h from the PSP, but not 1Bh: its
# own Abort of a critical error (where Fail is not allowed) ends the program
# without PlatformExit. Every vector goes back, 22h to where DOS had it, and
# the run goes on there.
TerminateHandler:
        calll   RestoreVectors
        pushw   %ax
        pushw   %es
        xorw    %ax, %ax
        movw    %ax, %es
        movw    %cs:SavedTerminate, %ax
        movw    %ax, %es:0x22*4
        movw    %cs:SavedTerminate+2, %ax
        movw    %ax, %es:0x22*4+2
        popw    %es
        popw    %ax
        ljmpw   *%cs:SavedTerminate

# int 1Bh (Ctrl-Break, from the BIOS) and int 23h (DOS saw Ctrl-C): note it
# and return; the core shows it at the next console read or write. The break
# is taken whole: the BIOS's own break flag (0040h:0071h bit 7), which DOS
# would act on as a break of its own once we are gone, is cleared. Returning
# from int 23h with IRET lets DOS go on with the call it was in.
CtrlBreakHandler:
        pushw   %ds
        pushw   %ax
        movw    $0x40, %ax
        movw    %ax, %ds
        andb    $0x7F, 0x71
        popw    %ax
        popw    %ds
BreakHandler:
        movb    $1, %cs:BreakFlag
        iretw

# int 24h: fail the call (AL = 3) rather than abort past our exit.
CriticalErrorHandler:
        movb    $3, %al
        iretw

        .section .note.GNU-stack, "", @progbits
