/*
 * Feeds single console key events to KeyCode and compares the character code that comes back, or
 * the lack of one, then sorts key codes with IsModifierKey. Each table row is one event on its
 * own, so a character composed on the keypad must be found from Alt's key-up alone.
 */
#include "platform/windows/key_map.h"

#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace {

constexpr int None = KeyNoCharacter;
constexpr std::uint32_t Ctrl = keys::LeftCtrl;
constexpr std::uint32_t Alt = keys::LeftAlt;
// Windows reports AltGr as right Alt together with left Ctrl. The pair must be told from either
// flag alone: with it 'Q' yields '@', while right Alt by itself yields nothing.
constexpr std::uint32_t AltGr = keys::RightAlt | keys::LeftCtrl;

struct KeyCase {
  const char* Name;
  KeyEvent Event;
  // A byte of the code page, not the Unicode value: U+00E9 must come out as 0x82. None means that
  // the event types nothing.
  int Code;
};

TEST(KeyMapTest, Table) {
  // Ctrl with a letter gives the letter's place in the alphabet even when the event brings no
  // character: F is the sixth, hence 0x06.
  const KeyCase cases[] = {
      {"letter", {true, 'A', u'a', 0}, 'a'},
      {"key up", {false, 'A', u'a', 0}, None},
      {"shifted digit", {true, '1', u'!', 0x10}, '!'},
      {"blank", {true, 0x20, u' ', 0}, ' '},
      {"upper half", {true, 0, u'\u00e9', 0}, 0x82},
      {"no-break space", {true, 0, u'\u00a0', 0}, 0xFF},
      {"not in the code page", {true, 0, u'\u20ac', 0}, None},
      {"half of a surrogate pair", {true, 0, u'\xd83d', 0}, None},
      {"a glyph of the control range is no character", {true, 0, u'\u263a', 0}, None},
      {"enter", {true, keys::Return, u'\r', 0}, 0x0D},
      {"backspace", {true, keys::Back, u'\b', 0}, 0x08},
      {"esc without a character", {true, keys::Escape, 0, 0}, 0x1B},
      {"esc with one", {true, keys::Escape, 0x1B, 0}, 0x1B},
      {"ctrl letter", {true, 'S', 0x13, Ctrl}, 0x13},
      {"ctrl letter without a character", {true, 'F', 0, keys::RightCtrl}, 0x06},
      {"ctrl backspace types DEL", {true, keys::Back, 0x7F, Ctrl}, 0x08},
      {"DEL alone", {true, 0, 0x7F, 0}, None},
      {"tab passes as its code", {true, 0x09, u'\t', 0}, 0x09},
      {"alt letter", {true, 'X', u'x', Alt}, None},
      {"right alt letter", {true, 'X', u'x', keys::RightAlt}, None},
      {"alt esc", {true, keys::Escape, 0, Alt}, None},
      {"altgr character", {true, 'Q', u'@', AltGr}, '@'},
      {"altgr without a character", {true, 'Q', 0, AltGr}, None},
      {"cursor key", {true, 0x26, 0, 0}, None},
      {"shift alone", {true, 0x10, 0, 0x10}, None},
      {"ctrl alone", {true, 0x11, 0, Ctrl}, None},
      {"function key", {true, 0x70, 0, 0}, None},
      // Alt+130 on the keypad: the digits come with Alt held and give
      // nothing; the character comes with Alt's key-up, with or without the
      // Alt flag still set.
      {"keypad digit with alt held", {true, 0x61, 0, Alt}, None},
      {"keypad digit up with alt held", {false, 0x61, 0, Alt}, None},
      {"alt up with its character", {false, keys::Menu, u'\u00e9', 0}, 0x82},
      {"alt up with its character and the alt flag", {false, keys::Menu, u'\u00e9', Alt}, 0x82},
      {"alt up with an ascii character", {false, keys::Menu, u'A', 0}, 'A'},
      {"alt up alone", {false, keys::Menu, 0, 0}, None},
      {"alt up with a character outside the code page", {false, keys::Menu, u'\u20ac', 0}, None},
      {"alt up with DEL", {false, keys::Menu, 0x7F, 0}, None},
      {"another key up with a character", {false, 'Q', u'@', AltGr}, None},
  };
  for (const KeyCase& c : cases) {
    // Names the row in a failure, as EXPECT_EQ lets the later rows run on.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(KeyCode(c.Event), c.Code);
  }
}

TEST(KeyMapTest, ModifierKeysAloneAreNoKey) {
  for (std::uint16_t key : {keys::Shift, keys::Control, keys::Menu, keys::CapsLock,
                            keys::LeftWindows, keys::RightWindows, keys::NumLock, keys::ScrollLock})
    EXPECT_TRUE(IsModifierKey(key)) << key;
  // A key that types nothing is not thereby a modifier: 0x70 gives None in the table above and
  // must still be false here. The braced std::uint16_t keeps the list to one type, which the loop
  // needs.
  for (std::uint16_t key : {keys::Return, keys::Escape, keys::Back, std::uint16_t{'A'},
                            std::uint16_t{0x20}, std::uint16_t{0x70}, std::uint16_t{0x61}})
    EXPECT_FALSE(IsModifierKey(key)) << key;
}

}  // namespace
