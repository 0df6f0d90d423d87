// Start-up, the break key and the one way out. The vectors the program takes
// (start.S) are put back in PlatformExit and, should DOS end the run itself,
// by the terminate handler DOS goes through on every end.
#include "platform/Platform.h"
#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"

volatile std::uint8_t BreakFlag;

void PlatformStart() {
  StartHeap();
  TakeVectors();
  StartScreen();
  StartKeyboard();
}

void PlatformExit(int code) {
  ShowScreen();
  RestoreVectors();
  std::uint16_t ax = static_cast<std::uint16_t>(0x4C00 | (code & 0xFF));
  asm volatile("int $0x21" : : "a"(ax) : "memory");
  __builtin_unreachable();
}

// Taking the break takes all of it: the handler has cleared the BIOS's break
// flag, and the BIOS's key of 0 goes here unless a key read took it.
bool PlatformTakeBreak() {
  std::uint8_t taken = 0;
  asm volatile("xchgb %0, %1" : "+q"(taken), "+m"(BreakFlag) : : "memory");
  if (taken != 0) DropBreakKeys();
  return taken != 0;
}
