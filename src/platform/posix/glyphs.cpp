// The glyph table. Outside UTF-8 each glyph is converted by the C library's
// iconv, once for all 256 bytes at start-up: no table of character sets here.
#include "glyphs.h"

#include <iconv.h>

#include <cstring>

#include "platform/code_page_437.h"

namespace {

void PutUtf8(Glyph& glyph, char32_t code) {
  if (code < 0x80) {
    glyph = {{static_cast<char>(code)}, 1};
  } else if (code < 0x800) {
    glyph = {{static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))}, 2};
  } else {
    glyph = {
        {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
         static_cast<char>(0x80 | (code & 0x3F))},
        3};
  }
}

// The glyph of code converted by convert, or '?' where the set has none. A
// stateful set's shift sequences (ESC ...) and any control byte would act on
// the terminal, so such a result counts as none.
Glyph Converted(iconv_t convert, char32_t code) {
  constexpr Glyph None{{'?'}, 1};
  // UTF-32LE, whatever the host's byte order.
  char in[4] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                static_cast<char>((code >> 16) & 0xFF), 0};
  char out[16];
  char* from = in;
  char* to = out;
  std::size_t inLeft = sizeof in, outLeft = sizeof out;
  iconv(convert, nullptr, nullptr, nullptr, nullptr);
  if (iconv(convert, &from, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) ||
      iconv(convert, nullptr, nullptr, &to, &outLeft) == static_cast<std::size_t>(-1))
    return None;
  auto length = static_cast<std::size_t>(to - out);
  if (length == 0 || length > sizeof Glyph::Bytes) return None;
  Glyph glyph{{}, static_cast<std::uint8_t>(length)};
  for (std::size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x20 || byte == 0x7F) return None;
    glyph.Bytes[i] = out[i];
  }
  return glyph;
}

}  // namespace

void MakeGlyphs(Glyph (&glyphs)[256], const char* codeset) {
  bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  iconv_t convert = reinterpret_cast<iconv_t>(-1);
  if (!utf8 && codeset != nullptr) convert = iconv_open(codeset, "UTF-32LE");
  for (int byte = 0; byte < 256; ++byte) {
    char32_t code = CodePage437[byte];
    Glyph& glyph = glyphs[byte];
    if (utf8) {
      PutUtf8(glyph, code);
    } else if (byte >= 0x20 && byte < 0x7F) {
      glyph = {{static_cast<char>(byte)}, 1};
    } else if (convert != reinterpret_cast<iconv_t>(-1)) {
      glyph = Converted(convert, code);
    } else {
      glyph = {{'?'}, 1};
    }
  }
  if (convert != reinterpret_cast<iconv_t>(-1)) iconv_close(convert);
}
