#include <gtest/gtest.h>

#include "code_page_437.h"
#include "platform/code_page_437.h"

namespace {

// The screens' table against the tests' own, which takes the upper half
// from the C library's converter.
TEST(CodePage437Test, GlyphsAgreeWithTheModel) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(static_cast<std::uint32_t>(CodePage437[byte]),
              Cp437(static_cast<std::uint8_t>(byte)));
  }
}

TEST(CodePage437Test, TextRoundTrip) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(TextByteOf(TextCharacterOf(static_cast<std::uint8_t>(byte))), byte);
  }
  // As text the lower half is ASCII: no glyph of the control range.
  EXPECT_EQ(TextCharacterOf(0x01), u'\x01');
  EXPECT_EQ(TextCharacterOf(0x7F), u'\x7f');
  EXPECT_EQ(TextByteOf(u'\u263a'), -1);
  EXPECT_EQ(TextByteOf(u'\u20ac'), -1);
}

}  // namespace
