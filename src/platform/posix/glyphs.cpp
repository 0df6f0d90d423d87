// The glyph table. Outside UTF-8 each glyph is converted by the C library's
// iconv, once for all 256 bytes at start-up: no table of character sets here.
#include "glyphs.h"

#include <iconv.h>

#include <cstring>

#include "platform/code_page_437.h"

namespace {

const iconv_t NoConversion = reinterpret_cast<iconv_t>(-1);

}  // namespace

Glyph Utf8Of(char32_t code) {
  if (code < 0x80) return {{static_cast<char>(code)}, 1};
  if (code < 0x800)
    return {{static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))}, 2};
  return {{static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
           static_cast<char>(0x80 | (code & 0x3F))},
          3};
}

bool ConvertCharacter(void* convert, char32_t code, Glyph& glyph) {
  auto descriptor = static_cast<iconv_t>(convert);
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

void MakeGlyphs(Glyph (&glyphs)[256], const char* codeset) {
  bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  iconv_t convert = NoConversion;
  if (!utf8 && codeset != nullptr) convert = iconv_open(codeset, "UCS-4LE");
  for (int byte = 0; byte < 256; ++byte) {
    char32_t code = CodePage437[byte];
    Glyph& glyph = glyphs[byte];
    if (utf8 || (code >= 0x20 && code < 0x7F)) {
      glyph = Utf8Of(code);
    } else if (convert == NoConversion || !ConvertCharacter(convert, code, glyph)) {
      glyph = {{'?'}, 1};
    }
  }
  if (convert != NoConversion) iconv_close(convert);
}
