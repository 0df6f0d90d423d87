// Keyboard line entry: echoed, edited at the end only, delivered whole.
#include "console/console_internal.h"
#include "platform/Platform.h"

namespace {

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
      case KeyEnter:
        WriteLineEnd();
        for (std::size_t i = 0; i < length; ++i) Last[i] = entry[i];
        LastLength = length;
        entry[length] = CarriageReturn;
        entry[length + 1] = LineFeed;
        return length + 2;
      case KeyBackspace:
      case KeyCtrlS:
        if (length > 0) {
          --length;
          EraseBack();
        }
        break;
      case KeyEscape:
      case KeyCtrlA:
        for (; length > 0; --length) EraseBack();
        break;
      case KeyCtrlD:
        if (length < LastLength) add(Last[length]);
        break;
      case KeyCtrlF:
        while (length < LastLength) add(Last[length]);
        break;
      default:
        if (key >= KeyFirstCharacter && key <= 0xFF && length < MaxEntryLength)
          add(static_cast<std::uint8_t>(key));
        break;
    }
  }
}
