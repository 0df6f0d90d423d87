// Keyboard line entry: echoed, edited at the end only, delivered whole.
#include "console/console_internal.h"
#include "platform/Platform.h"

namespace {

// The line entry's state: the entry before this one, for Ctrl-D and Ctrl-F.
struct EntryState {
  std::uint8_t Last[MaxEntryLength];
  std::uint8_t LastLength;  // at most MaxEntryLength
};
static_assert(MaxEntryLength <= 0xFF);
EntryState Entry;

}  // namespace

void ForgetLastEntry() { Entry.LastLength = 0; }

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
        for (std::size_t i = 0; i < length; ++i) Entry.Last[i] = entry[i];
        Entry.LastLength = static_cast<std::uint8_t>(length);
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
        if (length < Entry.LastLength) add(Entry.Last[length]);
        break;
      case KeyCtrlF:
        while (length < Entry.LastLength) add(Entry.Last[length]);
        break;
      default:
        if (key >= KeyFirstCharacter && key <= 0xFF && length < MaxEntryLength)
          add(static_cast<std::uint8_t>(key));
        break;
    }
  }
}
