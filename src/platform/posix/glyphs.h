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
// bytes. In another set the bytes whose glyph is printable ASCII (0x20 to
// 0x7E, and 0x00, whose glyph is a blank) are that character, whether or not
// the set converts at all; every other byte is its glyph in that set where
// the set has it in at most three bytes and without a control byte, else
// '?'. The table is only for glyphs: BEL, BS, CR and LF are obeyed by the
// core before they come here, and ScreenEcho sends CR and LF as they are.
void MakeGlyphs(Glyph (&glyphs)[256], const char* codeset);

// True for UTF-8 as nl_langinfo(CODESET) names it.
bool IsUtf8(const char* codeset);

// The way from characters into a character set: UTF-8 by hand, any other set
// through iconv from UCS-4LE (which the C library has built in, so only the
// set's own conversion is needed); a set it cannot convert to holds ASCII
// alone.
struct CodesetWriter {
  bool Utf8;
  void* Convert;  // an iconv descriptor, or none
};
CodesetWriter OpenCodesetWriter(const char* codeset);
void CloseCodesetWriter(CodesetWriter& writer);

// The bytes of code (below U+10000) in the writer's set. ASCII, controls
// included, is itself in every set. False where the set has no such
// character, or only with more than three bytes or a byte that would act on
// a terminal (a control byte, a stateful set's shift sequence).
bool CharacterBytes(const CodesetWriter& writer, char32_t code, Glyph& glyph);
