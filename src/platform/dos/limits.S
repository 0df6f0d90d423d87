# Segment limits of 4 GiB in real mode, so that the 32-bit offsets the
# compiled code uses reach the whole DOS block above the program's 64 KiB.
#
# A brief switch to protected mode loads DS, ES, FS, GS and SS from one data
# descriptor of base 0 and limit 4 GiB; back in real mode each is loaded
# again with the value it had, which sets the base and keeps the limit. Its
# B bit is clear, so SS still pushes through SP. Whoever switches to
# protected mode after us (a BIOS block move, int 15h AH=87h) may put the
# 64 KiB limits back: the next access past them faults (int 0Dh, or int
# 0Ch through SS), and the handlers here raise them again and resume it.
        .code16
        .data
        .balign 8
Gdt:
        .quad   0
        # Data, writable, present, DPL 0, base 0, limit FFFFFh pages.
        .word   0xFFFF, 0
        .byte   0, 0x92, 0x8F, 0
GdtEnd:
Gdtr:
        .word   GdtEnd - Gdt - 1
        .long   0                       # Gdt's linear address, set by StartLimits
ProbeResume:
        .word   0
Probing:
        .byte   0
ProbeFaulted:
        .byte   0
        .globl LimitsRaised
LimitsRaised:
        .byte   0

        .text
# bool StartLimits(): raises the limits unless the CPU runs in V86 mode
# (the machine status word's PE bit set: a memory manager or a multitasker
# runs DOS, and the switch is not ours to make). True when they are raised.
        .globl StartLimits
StartLimits:
#if defined(LIMITS_AS_IF_V86)
        movw    $1, %ax                 # a test build: the fallback's 64 KiB
#else
        smsw    %ax
#endif
        testb   $1, %al
        jnz     1f
        xorl    %eax, %eax
        movw    %cs, %ax
        shll    $4, %eax
        addl    $Gdt, %eax
        movl    %eax, Gdtr+2
        calll   RaiseLimits
        movb    $1, LimitsRaised
        movl    $1, %eax
        retl
1:      xorl    %eax, %eax
        retl

# RaiseLimits(): every register, segment registers included, and the flags
# are kept. Reads only through CS, as the fault handler calls it with any DS.
        .globl RaiseLimits
RaiseLimits:
        pushfl
        pushl   %eax
        pushw   %bx
        pushw   %dx
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ss, %dx
        cli
        lgdtl   %cs:Gdtr
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     1f
1:      movw    $8, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %fs
        movw    %bx, %gs
        movw    %bx, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     2f
2:      movw    %dx, %ss
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popw    %dx
        popw    %bx
        popl    %eax
        popfl
        retl

# Whether any data segment's limit is below 4 GiB: one access past 64 KiB
# through each; one that faults comes back through the handler, which
# notes it and goes on after it. CF set when one faulted.
Probe:
        pushl   %ebx
        movl    $0x10000, %ebx
        movb    $0, %cs:ProbeFaulted
        movb    $1, %cs:Probing
        movw    $1f, %cs:ProbeResume
        addr32 movb %ds:(%ebx), %al
1:      movw    $1f, %cs:ProbeResume
        addr32 movb %es:(%ebx), %al
1:      movw    $1f, %cs:ProbeResume
        addr32 movb %fs:(%ebx), %al
1:      movw    $1f, %cs:ProbeResume
        addr32 movb %gs:(%ebx), %al
1:      movw    $1f, %cs:ProbeResume
        addr32 movb %ss:(%ebx), %al
1:      movb    $0, %cs:Probing
        popl    %ebx
        cmpb    $1, %cs:ProbeFaulted    # CF: below 1, none faulted
        cmc
        retw

# A limit fault: an access past a segment's limit through SS is a stack
# fault, int 0Ch, which IRQ 4 shares; through any other segment a general
# protection fault, int 0Dh, which IRQ 5 shares. The interrupt (its bit in
# the interrupt controller's in-service register) and every fault not
# caused by a limit we had raised go to the handler before us; for ours
# the limits are raised again and the access resumed.
.macro  LIMIT_FAULT_HANDLER name, irq, previous
        .globl \name
\name:
        pushw   %ax
        movb    $0x0B, %al              # read the in-service register
        outb    %al, $0x20
        inb     $0x20, %al
        movb    %al, %ah
        movb    $0x0A, %al              # and back to the request register
        outb    %al, $0x20
        testb   $(1 << \irq), %ah
        jnz     3f
        cmpb    $0, %cs:Probing
        jne     2f
        cmpb    $0, %cs:LimitsRaised
        je      3f
        callw   Probe
        jnc     3f
        popw    %ax
        calll   RaiseLimits
        iretw
        # A probe faulted: it resumes after the access.
2:      movb    $1, %cs:ProbeFaulted
        pushw   %bp
        movw    %sp, %bp
        movw    %cs:ProbeResume, %ax
        movw    %ax, 4(%bp)
        popw    %bp
        popw    %ax
        iretw
3:      popw    %ax
        ljmpw   *%cs:\previous
.endm

        LIMIT_FAULT_HANDLER StackFaultHandler, 4, PreviousStackFaultHandler
        LIMIT_FAULT_HANDLER LimitFaultHandler, 5, PreviousFaultHandler

        .section .note.GNU-stack, "", @progbits
