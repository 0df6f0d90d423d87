// The bytes the terminal is sent for each byte shown: its glyph of code page
// 437 in the locale's character set.
#pragma once

#include <cstdint>

// A glyph's bytes, in a form that is cheap to append.
struct Glyph {
  char Bytes[3];
  std::uint8_t Length;
};
static_assert(sizeof(Glyph) == 4, "a glyph is one four-byte store");

// Fills glyphs for a terminal whose character set is codeset (as
// nl_langinfo(CODESET) names it). In UTF-8 every byte is its glyph's UTF-8
// bytes. In another set the bytes 0x20 to 0x7E are themselves, and every
// other byte its glyph in that set where the set has it in at most three
// bytes and without a control byte, else '?'. BEL, BS, CR and LF are never
// sent from here: the screen acts on them.
void MakeGlyphs(Glyph (&glyphs)[256], const char* codeset);
