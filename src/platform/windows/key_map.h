// Console key events to the core's keys: a pure function of one event, so a
// table can test it on any host.
//
// A key-down event whose character has a code page 437 byte gives that byte;
// Enter, Backspace and Esc give their codes whatever character the event
// carries (some consoles give none for Esc); Ctrl with a letter gives 0x01 to
// 0x1A. A character typed as Alt and its number on the keypad comes with the
// Alt key's key-up event, and gives its byte as well. Other key-up events,
// keys without a character (cursor, function and shift keys), Alt with a key
// (AltGr, which is Ctrl and right Alt, is a character) and characters outside
// code page 437 give KeyNoCharacter.
#pragma once

#include <cstdint>

struct KeyEvent {
  bool Down;
  std::uint16_t VirtualKey;
  char16_t Character;
  std::uint32_t ControlKeys;  // the console's control key state bits
};

// The console's values, kept here so that the mapping builds without it.
namespace keys {
constexpr std::uint16_t Back = 0x08;
constexpr std::uint16_t Return = 0x0D;
constexpr std::uint16_t Escape = 0x1B;
constexpr std::uint16_t Shift = 0x10;
constexpr std::uint16_t Control = 0x11;
constexpr std::uint16_t Menu = 0x12;  // either Alt key
constexpr std::uint16_t CapsLock = 0x14;
constexpr std::uint16_t LeftWindows = 0x5B;
constexpr std::uint16_t RightWindows = 0x5C;
constexpr std::uint16_t NumLock = 0x90;
constexpr std::uint16_t ScrollLock = 0x91;
constexpr std::uint32_t RightAlt = 0x0001;
constexpr std::uint32_t LeftAlt = 0x0002;
constexpr std::uint32_t RightCtrl = 0x0004;
constexpr std::uint32_t LeftCtrl = 0x0008;
}  // namespace keys

// A character code 0..255, or KeyNoCharacter.
int KeyCode(const KeyEvent& event);

// True for a key that only changes what other keys do (Shift, Ctrl, Alt, the
// Windows keys, the locks): pressed alone it is no key to a person.
bool IsModifierKey(std::uint16_t virtualKey);
