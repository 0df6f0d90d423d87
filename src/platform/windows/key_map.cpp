#include "platform/windows/key_map.h"

#include "platform/Platform.h"
#include "platform/code_page_437.h"

namespace {

// The byte of a typed character; DEL is what Ctrl+Backspace types, not a
// glyph.
int CharacterCode(char16_t character) {
  if (character == 0x7F) return KeyNoCharacter;
  int byte = TextByteOf(character);
  return byte < 0 ? KeyNoCharacter : byte;
}

}  // namespace

int KeyCode(const KeyEvent& event) {
  if (!event.Down) {
    // Alt and a number on the keypad: the console gives the character when
    // Alt goes up.
    if (event.VirtualKey == keys::Menu && event.Character != 0)
      return CharacterCode(event.Character);
    return KeyNoCharacter;
  }
  bool alt = (event.ControlKeys & (keys::LeftAlt | keys::RightAlt)) != 0;
  bool ctrl = (event.ControlKeys & (keys::LeftCtrl | keys::RightCtrl)) != 0;
  if (alt && !ctrl) return KeyNoCharacter;
  switch (event.VirtualKey) {
    case keys::Return:
    case keys::Back:
    case keys::Escape:
      return event.VirtualKey;
    default:
      break;
  }
  if (event.Character != 0) return CharacterCode(event.Character);
  if (ctrl && !alt && event.VirtualKey >= 'A' && event.VirtualKey <= 'Z')
    return event.VirtualKey - 'A' + 1;
  return KeyNoCharacter;
}

bool IsModifierKey(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case keys::Shift:
    case keys::Control:
    case keys::Menu:
    case keys::CapsLock:
    case keys::LeftWindows:
    case keys::RightWindows:
    case keys::NumLock:
    case keys::ScrollLock:
      return true;
    default:
      return false;
  }
}
