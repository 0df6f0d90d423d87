// The character each byte shows as, in code page 437, for the test oracles:
// 0x01 to 0x1F and 0x7F as the PC shows them, 0x80 to 0xFF as glibc's IBM437
// converter has them (a source apart from the program's own table), the rest
// ASCII; 0x00 shows as a blank.
#pragma once

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace codepage {

// iconv maps the control range to controls, so the glyphs come from here.
constexpr char32_t LowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

[[noreturn]] inline void NoTable(const char* why) {
  std::fprintf(stderr, "code page 437: %s\n", why);
  std::abort();
}

inline std::array<char32_t, 256> MakeTable() {
  std::array<char32_t, 256> table{};
  for (int b = 0; b < 32; ++b) table[static_cast<std::size_t>(b)] = LowGlyphs[b];
  for (int b = 32; b < 127; ++b) table[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
  table[127] = 0x2302;
  iconv_t convert = iconv_open("UTF-32LE", "IBM437");
  if (convert == reinterpret_cast<iconv_t>(-1)) NoTable("glibc has no IBM437");
  for (int b = 128; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[4] = {};
    char* from = &in;
    char* to = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    if (iconv(convert, &from, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1))
      NoTable("IBM437 lacks a byte");
    table[static_cast<std::size_t>(b)] =
        static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }
  iconv_close(convert);
  return table;
}

}  // namespace codepage

inline char32_t Cp437(std::uint8_t byte) {
  static const std::array<char32_t, 256> table = codepage::MakeTable();
  return table[byte];
}
