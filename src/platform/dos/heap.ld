/* LINELIST.COM's heap holds at least this much when DOS gives the whole
   64 KiB; the DOS test runner relies on it. */
ASSERT(0xFFFE - StackReserve - __bss_end >= 50000, "the heap has shrunk below 50000 bytes")
