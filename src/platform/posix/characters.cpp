#include "characters.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "glyphs.h"
#include "platform/Platform.h"
#include "platform/code_page_437.h"

namespace {

const iconv_t NoConversion = reinterpret_cast<iconv_t>(-1);

// The code of a character typed: its byte of code page 437 as text.
int KeyOf(char32_t code) {
  if (code > 0xFFFF) return KeyNoCharacter;
  int byte = TextByteOf(static_cast<char16_t>(code));
  return byte >= 0 ? byte : KeyNoCharacter;
}

// The bytes of a UTF-8 character that starts with lead; 0 for a byte that
// starts none.
int Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

int DecodeUtf8(CharacterDecoder& decoder, std::uint8_t byte) {
  if (decoder.Length == 0) {
    if (Utf8Length(byte) == 0) return KeyNoCharacter;
    decoder.Pending[decoder.Length++] = byte;
    return CharacterIncomplete;
  }
  if ((byte & 0xC0) != 0x80) {
    decoder.Length = 0;
    return byte < 0x80 ? ByteOfItsOwn : DecodeUtf8(decoder, byte);
  }
  decoder.Pending[decoder.Length++] = byte;
  int length = Utf8Length(decoder.Pending[0]);
  if (decoder.Length < length) return CharacterIncomplete;
  decoder.Length = 0;
  char32_t code = decoder.Pending[0] & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) code = code << 6 | (decoder.Pending[i] & 0x3Fu);
  // A longer form than the character needs, or a surrogate, is no character.
  static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < Least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    return KeyNoCharacter;
  return KeyOf(code);
}

int DecodeConverted(CharacterDecoder& decoder, std::uint8_t byte) {
  auto convert = static_cast<iconv_t>(decoder.Convert);
  decoder.Pending[decoder.Length++] = byte;
  char* in = reinterpret_cast<char*>(decoder.Pending);
  std::size_t inLeft = decoder.Length;
  unsigned char out[4];
  char* to = reinterpret_cast<char*>(out);
  std::size_t outLeft = sizeof out;
  iconv(convert, nullptr, nullptr, nullptr, nullptr);
  std::size_t done = iconv(convert, &in, &inLeft, &to, &outLeft);
  if (outLeft == 0) {
    decoder.Length = 0;
    return KeyOf(out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24);
  }
  if (done == static_cast<std::size_t>(-1) && errno == EINVAL &&
      decoder.Length < sizeof decoder.Pending)
    return CharacterIncomplete;
  // No character: the bytes before this one were broken off by it, or it
  // is none itself.
  bool brokenOff = decoder.Length > 1;
  decoder.Length = 0;
  if (!brokenOff) return KeyNoCharacter;
  return byte < 0x80 ? ByteOfItsOwn : DecodeConverted(decoder, byte);
}

const char* Codeset;  // none until the locale is taken

}  // namespace

const char* LocaleCodeset() {
  // Not a static made on first use: its guard would need the C++ library.
  if (Codeset == nullptr) {
    std::setlocale(LC_CTYPE, "");
    Codeset = nl_langinfo(CODESET);
  }
  return Codeset;
}

void StartCharacters(CharacterDecoder& decoder, const char* codeset) {
  decoder = CharacterDecoder{};
  if (IsUtf8(codeset)) return;
  iconv_t convert = codeset != nullptr ? iconv_open("UCS-4LE", codeset) : NoConversion;
  if (convert == NoConversion)
    decoder.AsciiOnly = true;
  else
    decoder.Convert = convert;
}

int DecodeCharacter(CharacterDecoder& decoder, std::uint8_t byte) {
  if (decoder.AsciiOnly) return byte < 0x80 ? ByteOfItsOwn : KeyNoCharacter;
  if (decoder.Convert == nullptr) return DecodeUtf8(decoder, byte);
  return DecodeConverted(decoder, byte);
}

bool NameInCodeset(const std::uint8_t* name, std::size_t length, const char* codeset, char* out,
                   std::size_t room) {
  CodesetWriter writer = OpenCodesetWriter(codeset);
  bool whole = room > 0;
  std::size_t at = 0;
  for (std::size_t i = 0; whole && i < length; ++i) {
    char16_t character = TextCharacterOf(name[i]);
    Glyph bytes{};
    // A NUL would end the name there: some other file.
    whole = character != 0 && CharacterBytes(writer, character, bytes) && at + bytes.Length < room;
    if (!whole) break;
    std::memcpy(out + at, bytes.Bytes, bytes.Length);
    at += bytes.Length;
  }
  CloseCodesetWriter(writer);
  if (room > 0) out[at] = '\0';
  return whole;
}
