// Keys through the BIOS. Ctrl-Break makes the BIOS return a key of 0, which
// has no character; the break itself is seen through int 1Bh.
#include "platform/Platform.h"
#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"

namespace {

// The enhanced functions also tell the grey cursor keys apart (AL = E0h).
std::uint16_t ReadFunction = 0x0000;

}  // namespace

void StartKeyboard() {
  if (dos::BiosByte(dos::BiosKeyboardFlags3) & 0x10) ReadFunction = 0x1000;
}

void DropBreakKeys() {
  std::uint16_t key;
  while (dos::PeekKeyboard(static_cast<std::uint16_t>(ReadFunction + 0x0100), key) && key == 0)
    dos::CallKeyboard(ReadFunction);
}

int KeyRead() {
  std::uint16_t key = dos::CallKeyboard(ReadFunction);
  std::uint8_t character = static_cast<std::uint8_t>(key & 0xFF);
  std::uint8_t scan = static_cast<std::uint8_t>(key >> 8);
  // AL = 0, or E0h with a scan code: a key without a character. E0h with no
  // scan code is the character E0h typed on the keypad.
  if (character == 0 || (character == 0xE0 && scan != 0)) return KeyNoCharacter;
  return character;
}
