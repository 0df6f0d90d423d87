// Keyboard line entry: echoed, edited at the end only, delivered whole.
#include "console/console_internal.h"
#include "platform/Platform.h"

namespace {

constexpr int CtrlA = 0x01;
constexpr int CtrlD = 0x04;
constexpr int CtrlF = 0x06;
constexpr int Enter = CarriageReturn;
constexpr int CtrlS = 0x13;
constexpr int Escape = 0x1B;

// The entry before this one, for Ctrl-D and Ctrl-F.
std::uint8_t Last[MaxEntryLength];
std::size_t LastLength;

}  // namespace

void ForgetLastEntry() { LastLength = 0; }

std::size_t ReadEntry(std::uint8_t (&entry)[MaxEntryLength + 2]) {
  std::size_t length = 0;
  // Echoed from the entry itself, which stays while the line is open.
  auto add = [&](std::uint8_t byte) {
    entry[length] = byte;
    WriteText(&entry[length++], 1);
  };
  for (;;) {
    int key = ReadKeyAtCursor();
    switch (key) {
      case Enter:
        WriteLineEnd();
        for (std::size_t i = 0; i < length; ++i) Last[i] = entry[i];
        LastLength = length;
        entry[length] = CarriageReturn;
        entry[length + 1] = LineFeed;
        return length + 2;
      case Backspace:
      case CtrlS:
        if (length > 0) {
          --length;
          EraseBack();
        }
        break;
      case Escape:
      case CtrlA:
        for (; length > 0; --length) EraseBack();
        break;
      case CtrlD:
        if (length < LastLength) add(Last[length]);
        break;
      case CtrlF:
        while (length < LastLength) add(Last[length]);
        break;
      default:
        if (key >= 0x20 && key <= 0xFF && length < MaxEntryLength)
          add(static_cast<std::uint8_t>(key));
        break;
    }
  }
}
