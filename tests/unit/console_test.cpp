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

TEST_F(ConsoleTest, TheBreakKeyEndsTheRunAtTheNextWrite) {
  Write("listing");
  Machine.BreakFlag = true;
  try {
    Write("more");
    FAIL();
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.Code, 255);
  }
  EXPECT_EQ(Machine.Row(0), "listing^C");
  EXPECT_EQ(Machine.CursorRow, 1);
  EXPECT_EQ(Machine.CursorColumn, 0);
}

}  // namespace
