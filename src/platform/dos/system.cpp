// Start-up, the break key and the one way out. Every vector taken here is
// put back in PlatformExit, which every end of the run goes through.
#include "platform/Platform.h"
#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"

volatile std::uint8_t BreakFlag;

namespace {

constexpr std::uint8_t CtrlBreakVector = 0x1B;      // from the BIOS keyboard handler
constexpr std::uint8_t CtrlCVector = 0x23;          // DOS's own Ctrl-C check
constexpr std::uint8_t CriticalErrorVector = 0x24;  // Abort would skip our exit

struct Hook {
  std::uint8_t Number;
  void (*Handler)();
  dos::Vector Saved;
};
Hook Hooks[] = {{CtrlBreakVector, BreakHandler, {}},
                {CtrlCVector, BreakHandler, {}},
                {CriticalErrorVector, CriticalErrorHandler, {}}};
bool Hooked;

void TakeVectors() {
  for (Hook& hook : Hooks) {
    hook.Saved = dos::GetVector(hook.Number);
    dos::SetVector(hook.Number,
                   {dos::Near(reinterpret_cast<void*>(hook.Handler)), dos::OwnSegment()});
  }
  Hooked = true;
}

void RestoreVectors() {
  if (!Hooked) return;
  for (const Hook& hook : Hooks) dos::SetVector(hook.Number, hook.Saved);
  Hooked = false;
}

}  // namespace

void PlatformStart() {
  StartHeap();
  TakeVectors();
  StartScreen();
  StartKeyboard();
}

void PlatformExit(int code) {
  ScreenHandOver();
  RestoreVectors();
  std::uint16_t ax = static_cast<std::uint16_t>(0x4C00 | (code & 0xFF));
  asm volatile("int $0x21" : : "a"(ax) : "memory");
  __builtin_unreachable();
}

bool PlatformTakeBreak() {
  std::uint8_t taken = 0;
  asm volatile("xchgb %0, %1" : "+q"(taken), "+m"(BreakFlag) : : "memory");
  return taken != 0;
}
