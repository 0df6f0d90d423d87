#include <algorithm>

#include "core_test.h"

namespace {

class ConsoleTest : public CoreTest {
 protected:
  void Write(const std::string& bytes) {
    WriteText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  void ExpectCursor(int row, int column) {
    EXPECT_EQ(CursorAt().Row, row);
    EXPECT_EQ(CursorAt().Column, column);
  }
  // Each kind of byte at letters[at]: shown where it stands, or obeyed.
  void ExpectObeyedOrShown(const std::string& letters, std::size_t at);
};

TEST_F(ConsoleTest, AGlyphInTheLastColumnWrapsToTheNextRow) {
  Write(std::string(80, 'a') + "b");
  EXPECT_EQ(Machine.Row(0), std::string(80, 'a'));
  EXPECT_EQ(Machine.Row(1), "b");
  ExpectCursor(1, 1);
}

TEST_F(ConsoleTest, MovingBelowTheLastRowScrolls) {
  for (int i = 0; i < 25; ++i) Write("row" + std::to_string(i) + "\r\n");
  EXPECT_EQ(Machine.Row(0), "row1");
  EXPECT_EQ(Machine.Row(23), "row24");
  EXPECT_EQ(Machine.Row(24), "");
  ExpectCursor(24, 0);
  // The bottom-right cell scrolls at once.
  Write(std::string(80, 'z'));
  EXPECT_EQ(Machine.Row(23), std::string(80, 'z'));
  ExpectCursor(24, 0);
}

TEST_F(ConsoleTest, ControlBytes) {
  Write(
      "ab\x08\x08\x08"
      "X");
  EXPECT_EQ(Machine.Row(0), "Xb") << "BS stops at column 1";
  Write("\rY\ncd");
  EXPECT_EQ(Machine.Row(0), "Yb");
  EXPECT_EQ(Machine.Row(1), " cd") << "LF keeps the column";
  Write("\a\a");
  EXPECT_EQ(Machine.Bells, 2);
  ExpectCursor(1, 3);
  Write(std::string("\x00\x01\x1b\x1a\x7f\xff", 6));
  EXPECT_EQ(Machine.Row(1), std::string(" cd\x00\x01\x1b\x1a\x7f\xff", 9))
      << "other bytes are glyphs";
}

// The text is searched for control bytes many bytes a step, and runs of
// different lengths are searched differently: each kind of byte at every
// place of a run of each length around a step's multiples, the ends of the
// steps included.
TEST_F(ConsoleTest, AByteIsObeyedOrShownWhereverItStandsInARun) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::size_t length : {7, 8, 9, 15, 16, 17, 31, 32, 33, 34, 47, 48, 63, 64, 65, 79}) {
    const std::string letters = (alphabet + alphabet).substr(0, length);
    for (std::size_t at = 0; at < letters.size(); ++at) {
      SCOPED_TRACE("length " + std::to_string(length) + " at " + std::to_string(at));
      ExpectObeyedOrShown(letters, at);
    }
  }
}

void ConsoleTest::ExpectObeyedOrShown(const std::string& letters, std::size_t at) {
  std::string text = letters;
  for (char shown : {'\x00', '\x09', '\x0c', '\x0e', '\x1a', '\x7f', '\xff'}) {
    text[at] = shown;
    SetUp();
    Write(text);
    EXPECT_EQ(Machine.Cells[0].substr(0, text.size()), text) << int(shown);
    ExpectCursor(0, static_cast<int>(text.size()));
  }
  // BEL rings and moves nothing: the glyphs close up over it.
  text[at] = '\a';
  SetUp();
  Write(text);
  EXPECT_EQ(Machine.Row(0), letters.substr(0, at) + letters.substr(at + 1));
  EXPECT_EQ(Machine.Bells, 1);
  if (at + 1 == letters.size()) return;
  text[at] = '\n';
  SetUp();
  Write(text);
  EXPECT_EQ(Machine.Row(0), letters.substr(0, at));
  EXPECT_EQ(Machine.Row(1), std::string(at, ' ') + letters.substr(at + 1));
  // CR, the highest byte obeyed: what follows it lands from column 1 on.
  text[at] = '\r';
  SetUp();
  Write(text);
  std::string after = letters.substr(at + 1);
  EXPECT_EQ(Machine.Row(0), after + letters.substr(0, at).substr(std::min(after.size(), at)));
  ExpectCursor(0, static_cast<int>(after.size()));
  if (at == 0) return;
  text[at] = '\b';  // the next glyph lands on the one before
  SetUp();
  Write(text);
  EXPECT_EQ(Machine.Row(0), letters.substr(0, at - 1) + letters.substr(at + 1));
}

TEST_F(ConsoleTest, ClearsKeepTheCursorRules) {
  Write("hello world");
  WriteText("\r");
  WriteText("hi");
  ClearToEndOfLine();
  EXPECT_EQ(Machine.Row(0), "hi");
  ExpectCursor(0, 2);
  ClearScreen();
  EXPECT_TRUE(Machine.Screen().empty());
  ExpectCursor(0, 0);
}

// The core's own look at the break, and the platform's call for a read that
// nothing cuts short, end the run alike: ^C and a line end at the cursor.
TEST_F(ConsoleTest, TheBreakEndsTheRunAtTheNextWriteOrWhenThePlatformSaysSo) {
  for (bool byPlatform : {false, true}) {
    SCOPED_TRACE(byPlatform ? "EndRunOnBreak" : "the next write");
    SetUp();
    Write("listing");
    try {
      if (byPlatform) {
        EndRunOnBreak();
      } else {
        Machine.BreakFlag = true;
        Write("more");
      }
      FAIL();
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.Code, BreakExitCode);
    }
    EXPECT_EQ(Machine.Row(0), "listing^C");
    EXPECT_EQ(Machine.CursorRow, 1);
    EXPECT_EQ(Machine.CursorColumn, 0);
  }
}

}  // namespace
