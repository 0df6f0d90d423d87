#include "platform/windows/key_map.h"

#include "platform/Platform.h"
#include "platform/code_page_437.h"

int KeyCode(const KeyEvent& event) {
  if (!event.Down) return KeyNoCharacter;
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
  // DEL is what Ctrl+Backspace types, not a glyph.
  if (event.Character == 0x7F) return KeyNoCharacter;
  if (event.Character != 0) {
    int byte = TextByteOf(event.Character);
    return byte < 0 ? KeyNoCharacter : byte;
  }
  if (ctrl && !alt && event.VirtualKey >= 'A' && event.VirtualKey <= 'Z')
    return event.VirtualKey - 'A' + 1;
  return KeyNoCharacter;
}
