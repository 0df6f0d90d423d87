/*
 * Turns terminal bytes into keys one at a time, with all progress held in the caller's KeyDecoder
 * between calls. DecodeKeyByte advances the state on each byte, and DecodeKeyPause settles what a
 * silence leaves open. Completing or cutting a sequence returns the state to Ground.
 */
#include "key_decoder.h"

#include "platform/Platform.h"

namespace {
constexpr std::uint8_t Esc = 0x1B;
constexpr std::uint8_t Delete = 0x7F;
}  // namespace

int DecodeKeyByte(KeyDecoder& decoder, std::uint8_t byte) {
  switch (decoder.State) {
    case KeyDecoder::Ground:
      if (byte >= 0x80 || CharacterPending(decoder.Characters)) {
        int key = DecodeCharacter(decoder.Characters, byte);
        if (key == CharacterIncomplete) return KeyPending;
        // A byte that stands on its own falls through, so an ESC here still opens a sequence.
        if (key != ByteOfItsOwn) return key;
      }
      if (byte == Esc) {
        decoder.State = KeyDecoder::Escape;
        return KeyPending;
      }
      return byte == Delete ? Backspace : byte;
    case KeyDecoder::Escape:
      if (byte == '[') {
        decoder.State = KeyDecoder::Csi;
        return KeyPending;
      }
      if (byte == 'O') {
        decoder.State = KeyDecoder::Ss3;
        return KeyPending;
      }
      // The state stays Escape, so ESC ESC [ A comes out as one key.
      if (byte == Esc) return KeyPending;  // Alt+Esc, or an Alt+sequence to come
      decoder.State = KeyDecoder::Ground;
      return KeyNoCharacter;  // Alt+key
    case KeyDecoder::CsiBracket:
    case KeyDecoder::Ss3:
      decoder.State = KeyDecoder::Ground;
      // State is already Ground, so this recurses only once.
      if (byte < 0x20) return DecodeKeyByte(decoder, byte);
      return KeyNoCharacter;
    case KeyDecoder::Csi:
      break;
  }
  // Inside ESC [.
  if (byte == '[') {
    // '[' (0x5B) also lies in the final range below; tested later, ESC [ [ A would leave a stray
    // A.
    decoder.State = KeyDecoder::CsiBracket;
    return KeyPending;
  }
  // '$' (0x24) must be caught before the intermediates.
  if (byte == '$' || (byte >= 0x40 && byte <= 0x7E)) {
    decoder.State = KeyDecoder::Ground;
    return KeyNoCharacter;
  }
  if (byte >= 0x20 && byte <= 0x3F) return KeyPending;
  // Anything else breaks the sequence off and counts on its own.
  decoder.State = KeyDecoder::Ground;
  return DecodeKeyByte(decoder, byte);
}

int DecodeKeyPause(KeyDecoder& decoder) {
  if (CharacterPending(decoder.Characters)) {
    DropCharacter(decoder.Characters);
    return KeyNoCharacter;
  }
  auto state = decoder.State;
  decoder.State = KeyDecoder::Ground;
  switch (state) {
    case KeyDecoder::Ground:
      return KeyPending;
    case KeyDecoder::Escape:
      return Esc;
    default:
      return KeyNoCharacter;
  }
}
