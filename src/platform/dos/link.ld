/* A flat .COM: one segment, loaded at offset 0100h after the PSP. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    *(.start)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    *(.data .data.*)
    __init_start = .;
    *(.init_array .init_array.* .ctors .ctors.*)
    __init_end = .;
  }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }
  HeapStart = __bss_end;
  /* Kept free below the top of the segment for the stack, interrupts
     included; the heap ends there. Its value is its address. */
  StackReserve = 2048;

  /DISCARD/ : {
    *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*)
  }
}

/* Nothing runs before main: no static constructors, and all of it below 64 KiB. */
ASSERT(__init_end == __init_start, "static constructors need a call from start-up")

/* A .COM starts at its first byte. */
ASSERT(_start == 0x100, "_start must come first, at 0100h")
