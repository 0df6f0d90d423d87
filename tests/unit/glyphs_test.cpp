#include "platform/posix/glyphs.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page_437.h"
#include "platform/posix/characters.h"
#include "utf8.h"

namespace {

std::string Bytes(const Glyph& glyph) { return std::string(glyph.Bytes, glyph.Length); }

struct GlyphCase {
  const char* Codeset;
  int Byte;
  std::string Sent;
};

// What the terminal is sent for one byte, by character set: the glyph where
// the set has it, else ?, and never a byte that would act on the terminal.
TEST(GlyphsTest, EachByteAsItsGlyphInTheSetOrQuestionMark) {
  const GlyphCase cases[] = {
      {"ISO-8859-1", 0x82, "\xE9"},  // e acute
      {"ISO-8859-1", 0x80, "\xC7"},
      {"ISO-8859-1", 0x9C, "\xA3"},
      {"ISO-8859-1", 0xF1, "\xB1"},
      {"ISO-8859-1", 0xC4, "?"},  // box drawing
      {"ISO-8859-1", 0x01, "?"},
      {"ISO-8859-1", 0x14, "\xB6"},  // the pilcrow of the control range
      {"ISO-8859-1", 0x00, " "},
      {"ISO-8859-1", 0x41, "A"},
      {"KOI8-R", 0xC4, "\x80"},  // KOI8 has the box drawing
      {"KOI8-R", 0x82, "?"},
      {"ISO-8859-15", 0x9C, "\xA3"},
      {"ANSI_X3.4-1968", 0x82, "?"},  // the C locale's
      {"ANSI_X3.4-1968", 0x7F, "?"},
      // Code page 437 itself has the smiling face at 0x01, a control byte.
      {"IBM437", 0x01, "?"},
      {"IBM437", 0x82, "\x82"},
      // Shift sequences start with ESC.
      {"ISO-2022-JP", 0xE0, "?"},
      {"ISO-2022-JP", 0x5C, "\\"},
      {"no such set", 0x82, "?"},
      {"no such set", 0x7E, "~"},
      // NUL's glyph is a blank in every set, converted or not.
      {"ANSI_X3.4-1968", 0x00, " "},
      {"KOI8-R", 0x00, " "},
      {"no such set", 0x00, " "},
      {"UTF-8", 0x00, " "},
  };
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(std::string(c.Codeset) + " " + std::to_string(c.Byte));
    Glyph glyphs[256];
    MakeGlyphs(glyphs, c.Codeset);
    EXPECT_EQ(Bytes(glyphs[c.Byte]), c.Sent);
  }
}

TEST(GlyphsTest, OutsideUtf8NothingActsOnTheTerminal) {
  for (const char* codeset : {"ISO-8859-1", "KOI8-R", "IBM437", "ISO-2022-JP", "GB18030", "CP1252",
                              "EUC-JP", "ANSI_X3.4-1968"}) {
    SCOPED_TRACE(codeset);
    Glyph glyphs[256];
    MakeGlyphs(glyphs, codeset);
    for (int byte = 0; byte < 256; ++byte) {
      SCOPED_TRACE(byte);
      const Glyph& glyph = glyphs[byte];
      ASSERT_GE(glyph.Length, 1);
      ASSERT_LE(glyph.Length, 3);
      if (byte >= 0x20 && byte < 0x7F) {
        EXPECT_EQ(Bytes(glyph), std::string(1, char(byte)));
      }
      for (int i = 0; i < glyph.Length; ++i) {
        auto sent = static_cast<unsigned char>(glyph.Bytes[i]);
        EXPECT_TRUE(sent >= 0x20 && sent != 0x7F) << int(sent);
      }
    }
  }
}

struct NameCase {
  const char* Codeset;
  std::string Typed;  // code page 437 bytes
  bool Opens;
  std::string Name;  // the bytes the system is asked for
};

// A name typed is put into the locale's set character by character: the
// file opened is the one whose name shows as typed.
TEST(GlyphsTest, ANameIsPutIntoTheLocalesSet) {
  const NameCase cases[] = {
      {"UTF-8", "caf\x82.txt", true, "caf\xc3\xa9.txt"},
      {"UTF-8", "\xc4\xe0", true, "\xe2\x94\x80\xce\xb1"},
      {"UTF-8", "a\x01b", true, "a\x01b"},  // as text the lower half is ASCII
      {"UTF-8", std::string("a\0b", 3), false, ""},
      {"ISO-8859-1", "caf\x82.txt", true, "caf\xe9.txt"},
      {"ISO-8859-1", "\xc4", false, ""},  // no box drawing in Latin-1
      {"KOI8-R", "\xc4", true, "\x80"},
      {"ANSI_X3.4-1968", "plain.txt", true, "plain.txt"},
      {"ANSI_X3.4-1968", "caf\x82", false, ""},
      {"no such set", "caf\x82", false, ""},
      {"no such set", "plain", true, "plain"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.Codeset) + " " + c.Typed);
    char out[64];
    bool opens = NameInCodeset(reinterpret_cast<const std::uint8_t*>(c.Typed.data()),
                               c.Typed.size(), c.Codeset, out, sizeof out);
    EXPECT_EQ(opens, c.Opens);
    if (opens) {
      EXPECT_EQ(std::string(out), c.Name);
    }
  }
  // A name that does not fit is not cut short: it does not open.
  char small[4];
  EXPECT_FALSE(NameInCodeset(reinterpret_cast<const std::uint8_t*>("abcd"), 4, "UTF-8", small,
                             sizeof small));
}

TEST(GlyphsTest, Utf8IsEveryGlyphEncoded) {
  Glyph glyphs[256];
  MakeGlyphs(glyphs, "UTF-8");
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    std::string encoded;
    AppendUtf8(encoded, CodePage437[byte]);
    EXPECT_EQ(Bytes(glyphs[byte]), encoded);
  }
}

}  // namespace
