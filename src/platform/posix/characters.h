// The locale's character set for what is typed: the terminal's bytes decoded
// into characters, each taken as its byte of code page 437 (the code KeyRead
// returns), and a name of such bytes put back into the set for the system.
// glyphs.h goes the other way, for what is shown.
//
// In UTF-8 the bytes are decoded here; in another set by the C library's
// iconv, into UCS-4LE, which it has built in. The C locale's set is ASCII:
// there a byte above 0x7F is no character, so a key that sends one is a key
// without a character code, and a name holds ASCII alone.
#pragma once

#include <cstddef>
#include <cstdint>

// The character set of the locale the program runs in (LC_ALL, LC_CTYPE,
// LANG), as nl_langinfo(CODESET) names it. The locale is taken at the first
// call, from the environment.
const char* LocaleCodeset();

// Bytes of one character so far, and how to decode them.
struct CharacterDecoder {
  void* Convert = nullptr;  // an iconv descriptor to UCS-4LE, or none: UTF-8 here
  bool AsciiOnly = false;   // a set that cannot be converted: ASCII alone
  std::uint8_t Pending[8] = {};
  std::uint8_t Length = 0;
};

// Sets decoder up for codeset; one it cannot convert from is taken as ASCII.
void StartCharacters(CharacterDecoder& decoder, const char* codeset);

// Feeds one byte: either a byte of 0x80 or above, or any byte while one is
// pending (CharacterPending). Returns the character's code page 437 code,
// KeyNoCharacter for a character that code page 437 has not or for bytes
// that are no character, CharacterIncomplete while the character is not
// whole, or ByteOfItsOwn when the byte is not part of a character (ASCII after a
// sequence broken off, which is dropped): then it is a key on its own.
constexpr int CharacterIncomplete = -3;
constexpr int ByteOfItsOwn = -4;
int DecodeCharacter(CharacterDecoder& decoder, std::uint8_t byte);

inline bool CharacterPending(const CharacterDecoder& decoder) { return decoder.Length != 0; }

// A pause ended what was begun: the bytes so far are no character.
inline void DropCharacter(CharacterDecoder& decoder) { decoder.Length = 0; }

// Puts a name of code page 437 bytes (as text) into codeset, NUL-ended, in
// out of room bytes. False when a character of it is not in the set, or the
// name does not fit.
bool NameInCodeset(const std::uint8_t* name, std::size_t length, const char* codeset, char* out,
                   std::size_t room);
