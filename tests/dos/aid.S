# AID.COM's interrupt hooks (its entry is guest_start.S; see aid.cpp).
#
# Everything the host must know leaves through the debug console port
# (QEMU's isa-debugcon at E9h), one line at a time. The resident hooks say
# "W" once each time the machine starts to wait for a key: a BIOS read that
# finds the buffer empty, or, while DOS reads typed input for a program
# (int 21h), DOS's polling of the BIOS finding it empty (FreeDOS polls with
# AH=11h and calls no idle interrupt). The next key read clears it for the
# next wait.
        .code16

        .set    PollsInAWait, 64

        .text
# Sends "W" and a line end, once per wait.
Announce:
        cmpb    $0, %cs:Announced
        jne     1f
        movb    $1, %cs:Announced
        pushw   %ax
        movb    $'W', %al
        outb    %al, $0xE9
        movb    $'\n', %al
        outb    %al, $0xE9
        popw    %ax
1:      ret

        .globl KeyboardHook
KeyboardHook:
        cmpb    $0x00, %ah
        je      1f
        cmpb    $0x10, %ah
        je      1f
        cmpb    $0x01, %ah
        je      3f
        cmpb    $0x11, %ah
        je      3f
        ljmpw   *%cs:OldKeyboard
1:      pushw   %ax
        incb    %ah
        pushf
        lcallw  *%cs:OldKeyboard
        popw    %ax
        jnz     2f
        call    Announce
2:      pushf
        lcallw  *%cs:OldKeyboard
        movb    $0, %cs:Announced
        movw    $0, %cs:EmptyPolls
        iretw
3:      cmpb    $0, %cs:InConsoleRead
        jne     4f
        ljmpw   *%cs:OldKeyboard
4:      pushf
        lcallw  *%cs:OldKeyboard
        pushf
        jnz     5f
        # DOS also looks once now and then (after a line's CR, say): only a
        # run of empty looks is a wait.
        incw    %cs:EmptyPolls
        cmpw    $PollsInAWait, %cs:EmptyPolls
        jb      6f
        call    Announce
        jmp     6f
5:      movw    $0, %cs:EmptyPolls
6:      popf
        lretw   $2

# int 10h, resident: "L" for each bell rung through the BIOS teletype.
        .globl VideoHook
VideoHook:
        cmpw    $0x0E07, %ax
        jne     1f
        pushw   %ax
        movb    $'L', %al
        outb    %al, $0xE9
        movb    $'\n', %al
        outb    %al, $0xE9
        popw    %ax
1:      ljmpw   *%cs:OldVideo

# int 21h, resident: marks the time DOS spends reading typed input (the
# console functions, or a handle read from the console device), from the
# call until the next one. It jumps on rather than calls: FreeDOS restarts a
# call after Ctrl-C by running its caller's INT 21h again.
        .globl ConsoleReadHook
ConsoleReadHook:
        cmpb    $0x01, %ah
        je      2f
        cmpb    $0x07, %ah
        je      2f
        cmpb    $0x08, %ah
        je      2f
        cmpb    $0x0A, %ah
        je      2f
        cmpb    $0x0C, %ah
        je      2f
        cmpb    $0x3F, %ah
        je      1f
0:      movb    $0, %cs:InConsoleRead
        ljmpw   *%cs:OldConsoleDos
1:      pushw   %ax
        pushw   %dx
        movw    $0x4400, %ax
        pushf
        lcallw  *%cs:OldConsoleDos
        jc      3f
        andb    $0x81, %dl
        cmpb    $0x81, %dl
        jne     3f
        popw    %dx
        popw    %ax
2:      movb    $1, %cs:InConsoleRead
        ljmpw   *%cs:OldConsoleDos
3:      popw    %dx
        popw    %ax
        jmp     0b

# int 21h while a child runs under AID RUN: another DOS version for AH=30h,
# a count of calls a DOS 1 would not know, and the child's critical-error
# handler wrapped so that Fail is not allowed.
        .globl DosHook
DosHook:
        pushw   %bp
        movw    %sp, %bp
        # The child's first call: its segment and, from its MCB, its block.
        cmpw    $0, %cs:ChildSegment
        jne     0f
        pushw   %ax
        movw    %cs, %ax
        cmpw    4(%bp), %ax
        popw    %ax
        je      0f
        pushw   %es
        movw    4(%bp), %es
        movw    %es, %cs:ChildSegment
        call    Unmask
        movw    %es, %bp
        decw    %bp
        movw    %bp, %es
        movw    %es:3, %bp
        movw    %bp, %cs:ChildBlock
        popw    %es
        movw    %sp, %bp
0:      cmpb    $0x30, %ah
        jne     1f
        cmpb    $0, %cs:Faking
        je      1f
        popw    %bp
        movw    %cs:FakeVersion, %ax
        xorw    %bx, %bx
        xorw    %cx, %cx
        iretw
        # What the child itself asks of a DOS 1 that DOS 1 does not have.
1:      cmpb    $0, %cs:Faking
        je      2f
        cmpb    $2, %cs:FakeVersion
        jae     2f
        cmpb    $0x2E, %ah
        jbe     2f
        pushw   %ax
        movw    4(%bp), %ax
        cmpw    %cs:ChildSegment, %ax
        popw    %ax
        jne     2f
        incw    %cs:Dos1Unknown
2:      popw    %bp
        cmpw    $0x2524, %ax
        jne     3f
        cmpb    $0, %cs:WrapCritical
        je      3f
        cmpw    $0, %cs:ChildCritical+2
        jne     3f
        # The child's handler is kept; DOS gets ours.
        movw    %dx, %cs:ChildCritical
        movw    %ds, %cs:ChildCritical+2
        pushw   %ds
        pushw   %dx
        pushw   %cs
        popw    %ds
        movw    $CriticalWrapper, %dx
        pushf
        lcallw  *%cs:OldDos
        popw    %dx
        popw    %ds
        iretw
3:      ljmpw   *%cs:OldDos

# Counts the child's critical errors; with WrapCritical = 2 Fail is not
# allowed, and a Fail becomes Abort, as DOS does with a Fail it does not
# allow.
CriticalWrapper:
        incw    %cs:CriticalErrors
        cmpb    $2, %cs:WrapCritical
        jne     2f
        andb    $0xF7, %ah
2:      pushf
        lcallw  *%cs:ChildCritical
        cmpb    $2, %cs:WrapCritical
        jne     1f
        testb   $0x08, %ah
        jnz     1f
        cmpb    $3, %al
        jne     1f
        movb    $2, %al
1:      iretw

# LoadAndStart(path, parameters, sp): EXEC with the child's SP chosen here,
# as DOSBox's loader sets FFFEh whatever the size of the block: int 21h
# AX=4B01h loads the child and fills in its start (parameters + 0Eh: SP, SS,
# IP, CS); we make it the current process and jump there with that SP. The
# child ends back here, right after the INT 21h, as from AX=4B00h. Returns
# as ExecChild does.
        .globl LoadAndStart
LoadAndStart:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movl    36+8(%esp), %edx
        movl    36+12(%esp), %ebx
        movl    36+16(%esp), %eax
        movw    %ax, %cs:LoadSp
        movw    %bx, %cs:LoadBlock
        movw    %ss, %cs:LoadStackSegment
        movl    %esp, %cs:LoadStackPointer
        movb    $0, %cs:Started
        movw    $0x4B01, %ax
        int     $0x21
        sbbw    %cx, %cx
        cmpb    $0, %cs:Started
        jne     1f
        jcxz    0f
        jmp     1f
0:      movb    $1, %cs:Started
        movw    %cs:LoadBlock, %si
        movw    %cs:0x14(%si), %bx
        movb    $0x50, %ah
        int     $0x21
        cli
        # No hardware interrupt until the child's first DOS call, where
        # DosHook lets them in again: the child starts on an SP that may lie
        # past its block, and an interrupt's frame pushed there before the
        # child has moved SP would be the loader's doing, not the child's.
        # One that comes meanwhile waits in the controller.
        inb     $0x21, %al
        movb    %al, %cs:ChildMask
        movb    $1, %cs:Masking
        movb    $0xFF, %al
        outb    %al, $0x21
        movw    %cs:0x10(%si), %ss
        movw    %cs:LoadSp, %sp
        sti
        movw    %cs:0x14(%si), %ds
        movw    %cs:0x14(%si), %es
        xorw    %ax, %ax
        ljmpw   *%cs:0x12(%si)
1:      movw    %cs:LoadStackSegment, %ss
        movl    %cs:LoadStackPointer, %esp
        # A child that ended without a DOS call (int 20h) let none in.
        call    Unmask
        cmpb    $0, %cs:Started
        je      2f
        xorw    %cx, %cx
        xorw    %ax, %ax
2:      andw    $0x8000, %cx
        orw     %cx, %ax
        movw    %ax, %cs:LoadResult
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        movzwl  %cs:LoadResult, %eax
        cld
        retl

# The interrupt controller's mask as it was before LoadAndStart's jump.
Unmask:
        cmpb    $0, %cs:Masking
        je      1f
        pushw   %ax
        movb    %cs:ChildMask, %al
        outb    %al, $0x21
        movb    $0, %cs:Masking
        popw    %ax
1:      ret

# Goes resident with DX paragraphs and exit code 0.
# int 16h, resident under AID MOVES: before each key read or look, a BIOS
# block move (int 15h AH=87h) of one word onto itself. The BIOS switches to
# protected mode for it and leaves the segments' 64 KiB limits behind, as a
# driver might behind the program's back.
        .globl MoveHook
MoveHook:
        pushw   %ax
        pushw   %cx
        pushw   %si
        pushw   %es
        movw    %cs, %ax
        movw    %ax, %es
        movw    $MoveTable, %si
        movw    $1, %cx
        movb    $0x87, %ah
        int     $0x15
        popw    %es
        popw    %si
        popw    %cx
        popw    %ax
        ljmpw   *%cs:OldMoveKeyboard

        .globl StayResident
StayResident:
        movl    4(%esp), %edx
        movw    $0x3100, %ax
        int     $0x21

        .data
        .globl OldKeyboard, OldConsoleDos, OldVideo, OldDos, FakeVersion, Dos1Unknown
        .globl WrapCritical, ChildCritical, CriticalErrors, Faking, ChildBlock
OldKeyboard:    .long 0
        .globl OldMoveKeyboard, MoveTable
OldMoveKeyboard: .long 0
# The block move's descriptors: the BIOS fills in all but the source (2) and
# the destination (3), which AID MOVES points at MoveTable itself.
        .balign 8
MoveTable:      .space 48
OldConsoleDos:  .long 0
OldVideo:       .long 0
OldDos:         .long 0
ChildCritical:  .long 0
FakeVersion:    .word 0
Dos1Unknown:    .word 0
CriticalErrors: .word 0
ChildBlock:     .word 0
ChildSegment:   .word 0
WrapCritical:   .byte 0
Faking:         .byte 0
Announced:      .byte 0
InConsoleRead:  .byte 0
Started:        .byte 0
Masking:        .byte 0
ChildMask:      .byte 0
        .balign 2
LoadBlock:      .word 0
LoadSp:         .word 0
LoadResult:     .word 0
LoadStackSegment: .word 0
LoadStackPointer: .long 0
        .balign 2
EmptyPolls:     .word 0

        .section .note.GNU-stack, "", @progbits
