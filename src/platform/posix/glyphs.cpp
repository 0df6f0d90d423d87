// The glyph table. Outside UTF-8 each glyph is converted by the C library's
// iconv, once for all 256 bytes at start-up: no table of character sets here.
#include "glyphs.h"

#include <iconv.h>

#include <cstring>

#include "platform/code_page_437.h"

namespace {

const iconv_t NoConversion = reinterpret_cast<iconv_t>(-1);

// A character's UTF-8 bytes (it lies below U+10000).
Glyph Utf8Of(char32_t code) {
  if (code < 0x80) return {{static_cast<char>(code)}, 1};
  if (code < 0x800)
    return {{static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))}, 2};
  return {{static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
           static_cast<char>(0x80 | (code & 0x3F))},
          3};
}

// The bytes of code in the set of descriptor, an iconv descriptor from
// UCS-4LE; false where the set has no such character, or only with more than
// three bytes or a byte that would act on a terminal (a control byte, a
// stateful set's shift sequence).
bool ConvertCharacter(iconv_t descriptor, char32_t code, Glyph& glyph) {
  // UCS-4LE, whatever the host's byte order.
  char in[4] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                static_cast<char>((code >> 16) & 0xFF), 0};
  char out[16];
  char* from = in;
  char* to = out;
  std::size_t inLeft = sizeof in, outLeft = sizeof out;
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  if (iconv(descriptor, &from, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) ||
      iconv(descriptor, nullptr, nullptr, &to, &outLeft) == static_cast<std::size_t>(-1))
    return false;
  auto length = static_cast<std::size_t>(to - out);
  if (length == 0 || length > sizeof Glyph::Bytes) return false;
  glyph = Glyph{{}, static_cast<std::uint8_t>(length)};
  for (std::size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    glyph.Bytes[i] = out[i];
  }
  return true;
}

}  // namespace

bool IsUtf8(const char* codeset) {
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

CodesetWriter OpenCodesetWriter(const char* codeset) {
  if (IsUtf8(codeset)) return {true, nullptr};
  iconv_t convert = codeset != nullptr ? iconv_open(codeset, "UCS-4LE") : NoConversion;
  return {false, convert == NoConversion ? nullptr : convert};
}

void CloseCodesetWriter(CodesetWriter& writer) {
  if (writer.Convert != nullptr) iconv_close(static_cast<iconv_t>(writer.Convert));
  writer.Convert = nullptr;
}

bool CharacterBytes(const CodesetWriter& writer, char32_t code, Glyph& glyph) {
  if (code < 0x80 || writer.Utf8) {
    glyph = Utf8Of(code);
    return true;
  }
  return writer.Convert != nullptr &&
         ConvertCharacter(static_cast<iconv_t>(writer.Convert), code, glyph);
}

void MakeGlyphs(Glyph (&glyphs)[256], const char* codeset) {
  CodesetWriter writer = OpenCodesetWriter(codeset);
  for (int byte = 0; byte < 256; ++byte)
    if (!CharacterBytes(writer, CodePage437[byte], glyphs[byte])) glyphs[byte] = {{'?'}, 1};
  CloseCodesetWriter(writer);
}
