# ExecChild(path, parameters) for the test programs: int 21h AX=4B00h.
# Returns AX, with bit 15 set when EXEC failed (AX is then DOS's error).
# EXEC may lose every register but CS:IP, so SS:ESP and the segments are
# kept here.
        .code16
        .text
        .globl ExecChild
ExecChild:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movl    36+8(%esp), %edx
        movl    36+12(%esp), %ebx
        movw    %ss, %cs:ExecStackSegment
        movl    %esp, %cs:ExecStackPointer
        movw    $0x4B00, %ax
        int     $0x21
        movw    %cs:ExecStackSegment, %ss
        movl    %cs:ExecStackPointer, %esp
        sbbw    %cx, %cx
        andw    $0x8000, %cx
        orw     %cx, %ax
        movw    %ax, %cs:ExecResult
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        movzwl  %cs:ExecResult, %eax
        cld
        retl

        .data
ExecResult:             .word 0
ExecStackSegment:       .word 0
ExecStackPointer:       .long 0

        .section .note.GNU-stack, "", @progbits
