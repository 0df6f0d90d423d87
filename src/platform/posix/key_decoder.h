// Terminal key bytes to keys: a function of the bytes, of the pauses between
// them and of the locale's character set, so a table can test it.
//
// Printable ASCII and the control bytes are keys with that character code;
// 0x7F and 0x08 are Backspace (0x08). Bytes of 0x80 and above are characters
// in the locale's set (characters.h): each character is one key, its code
// page 437 code, or a key without a character code where code page 437 has
// not that character. ESC followed by nothing within the pause
// is Esc (0x1B). ESC [ starts a control sequence read to its final byte
// (parameters 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E), ESC O a
// three-byte one, and ESC with any other byte is Alt+key: all of these are
// keys without a character code. Forms seen on real terminals that break a
// plain reading: the Linux console's ESC [ [ A for F1, rxvt's '$' as a final
// byte (ESC [ 2 $), and a sequence that never ends, which a pause ends.
#pragma once

#include <cstdint>

#include "characters.h"

// Set up for the locale's set by StartCharacters; as it stands, for UTF-8.
struct KeyDecoder {
  enum : std::uint8_t { Ground, Escape, Csi, CsiBracket, Ss3 } State = Ground;
  CharacterDecoder Characters;
};

// No key completed yet.
constexpr int KeyPending = -2;

// Feeds one byte. Returns a character code, KeyNoCharacter, or KeyPending.
int DecodeKeyByte(KeyDecoder& decoder, std::uint8_t byte);

// The pause after a byte ran out with nothing more: ends what was begun.
// Returns Esc for a lone ESC, KeyNoCharacter for a cut sequence or character,
// or KeyPending when nothing was begun.
int DecodeKeyPause(KeyDecoder& decoder);

// True when the decoder is inside a sequence or a character and a pause
// would end it.
inline bool DecoderWaits(const KeyDecoder& decoder) {
  return decoder.State != KeyDecoder::Ground || CharacterPending(decoder.Characters);
}
