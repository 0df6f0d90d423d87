// Terminal key bytes to keys: a pure function of the bytes and of the pauses
// between them, so a table can test it.
//
// Printable bytes and other control bytes are keys with that character code;
// 0x7F and 0x08 are Backspace (0x08). ESC followed by nothing within the pause
// is Esc (0x1B). ESC [ starts a control sequence read to its final byte
// (parameters 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E), ESC O a
// three-byte one, and ESC with any other byte is Alt+key: all of these are
// keys without a character code. Forms seen on real terminals that break a
// plain reading: the Linux console's ESC [ [ A for F1, rxvt's '$' as a final
// byte (ESC [ 2 $), and a sequence that never ends, which a pause ends.
#pragma once

#include <cstdint>

struct KeyDecoder {
  enum : std::uint8_t { Ground, Escape, Csi, CsiBracket, Ss3 } State = Ground;
};

// No key completed yet.
constexpr int KeyPending = -2;

// Feeds one byte. Returns a character code, KeyNoCharacter, or KeyPending.
int DecodeKeyByte(KeyDecoder& decoder, std::uint8_t byte);

// The pause after a byte ran out with nothing more: ends what was begun.
// Returns Esc for a lone ESC, KeyNoCharacter for a cut sequence, or KeyPending
// when nothing was begun.
int DecodeKeyPause(KeyDecoder& decoder);

// True when the decoder is inside a sequence and a pause would end it.
inline bool DecoderWaits(const KeyDecoder& decoder) { return decoder.State != KeyDecoder::Ground; }
