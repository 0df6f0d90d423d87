/*
 * Turns one key into the bytes to write: plain characters go out as they are, and named keys are
 * looked up in a table by the enum's value.
 */
#include "terminal_keys.h"

namespace {

// In the order of KeyName.
constexpr const char* Named[KeyNames] = {
    "\r",       "\x1b",     "\x7f",     "\t",       "\x1b[A",   "\x1b[B",   "\x1b[C",
    "\x1b[D",   "\x1b[H",   "\x1b[F",   "\x1b[2~",  "\x1b[3~",  "\x1b[5~",  "\x1b[6~",
    "\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~", "\x1b[18~",
    "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
};

}  // namespace

Bytes TerminalBytes(const Key& key) {
  auto byte = [](int value) { return static_cast<std::uint8_t>(value); };
  switch (key.Kind) {
    case Key::Character:
      return {byte(key.Char)};
    case Key::Named: {
      std::string text = Named[static_cast<int>(key.Name)];
      return Bytes(text.begin(), text.end());
    }
    case Key::Ctrl:
      // 'A' gives 1 and 'Z' gives 26, so Char must be the upper-case letter: 'c' would give 35,
      // not 3.
      return {byte(key.Char - 'A' + 1)};
    case Key::Alt:
      return {0x1b, byte(key.Char)};
    case Key::Pause:
      break;
  }
  return {};
}
