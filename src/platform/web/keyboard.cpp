// Keys: the page maps its keyboard events to the character typed, and the
// character becomes its code page 437 byte here; one that code page 437
// lacks is a key without a character code.
#include "platform/code_page_437.h"
#include "platform/web/web_platform.h"

int KeyByte(int key) {
  if (key < 0 || key > 0xFFFF) return KeyNoCharacter;
  return TextByteOf(static_cast<char16_t>(key));
}

int KeyRead() {
  // A new size is for the next ScreenSync to take, at once.
  if (SizeChanged()) return KeyNoCharacter;
  return KeyByte(PageKey());
}
