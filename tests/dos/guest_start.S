# The entry of the test programs that run inside DOS (HARNESS.COM, AID.COM):
# .bss cleared, their own stack, the rest of their memory given back so that
# EXEC finds some, then main; its result is the exit code.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    $StackTop, %sp
        movzwl  %sp, %esp
        # Keep only what we use, so that EXEC finds memory (ES = our PSP).
        movw    $__bss_end + 15, %bx
        shrw    $4, %bx
        movb    $0x4A, %ah
        int     $0x21
        calll   main
        movb    $0x4C, %ah
        int     $0x21

        .bss
        .balign 4
        .space  4096
StackTop:

        .section .note.GNU-stack, "", @progbits
