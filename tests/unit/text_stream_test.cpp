/*
 * Checks how a text file is cut into lines and how numbers are read from it. Files live in the
 * machine's memory and arrive in blocks whose size the tests choose, so that line ends and numbers
 * fall across block borders. Errors are kept in a status that TakeStatus returns and clears, so
 * each check must take it before the next operation whose status matters.
 */
#include "core_test.h"

namespace {

class TextStreamTest : public CoreTest {
 protected:
  TextStream Open(const std::string& bytes) {
    Machine.Files["f"] = bytes;
    TextStream stream{};
    OpenTextFile(stream, Text("f"));
    // Taking the status here means that a later TakeStatus reports on the reads alone.
    EXPECT_EQ(TakeStatus(), Status::Ok);
    return stream;
  }

  // Every line until the end of the text, as the loader reads them.
  std::vector<std::string> ReadAll(const std::string& bytes) {
    TextStream stream = Open(bytes);
    std::vector<std::string> lines;
    LineText line{};
    // The end is tested before each read, so an empty file gives no lines while a lone CR LF gives
    // one empty line. The limit of 100 makes a stream that never ends fail instead of hang.
    while (!AtEndOfText(stream) && lines.size() < 100) {
      ReadTextLine(stream, line);
      lines.push_back(String(line));
    }
    CloseTextFile(stream);
    return lines;
  }
};

struct LineCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Lines;
};

// CR ends a line and takes one LF after it along; any other LF is text. Bytes past the 255th are
// dropped up to the next CR or the 0x1A mark.
TEST_F(TextStreamTest, LineRules) {
  const std::string x255(255, 'x');
  // Literals are split after \x1A because a following a to f would be read as part of the hex
  // escape. The case with a NUL gives its length, since the NUL would otherwise end the string.
  const LineCase cases[] = {
      {"CR LF", "abc\r\ndef\r\n", {"abc", "def"}},
      {"CR alone", "abc\rdef\r", {"abc", "def"}},
      {"CR CR LF", "abc\r\r\nd", {"abc", "", "d"}},
      {"LF is a byte", "a\nb\n", {"a\nb\n"}},
      {"LF after LF", "a\r\n\nb", {"a", "\nb"}},
      {"no final line end", "abc\r\nlast", {"abc", "last"}},
      {"mark ends the text",
       "abc\r\nd\x1A"
       "ef\r\nmore\r\n",
       {"abc", "d"}},
      {"mark first",
       "\x1A"
       "abc",
       {}},
      {"empty", "", {}},
      {"one empty line", "\r\n", {""}},
      {"255 bytes", x255 + "\r\nnext", {x255, "next"}},
      {"256 bytes", x255 + "y\r\nnext", {x255, "next"}},
      {"300 bytes", x255 + std::string(45, 'y') + "\r\nnext", {x255, "next"}},
      {"over-long then the mark",
       x255 + "yy\x1A"
              "after",
       {x255}},
      {"NUL and controls", std::string("a\0b\x1b[2J\r\n", 9), {std::string("a\0b\x1b[2J", 7)}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Blocks of one byte separate every CR from its LF, while 4096 holds each whole case.
    for (std::size_t block : {1u, 2u, 7u, 4096u}) {
      Machine.ReadSizes = {block};
      EXPECT_EQ(ReadAll(c.Bytes), c.Lines) << "reading " << block << " bytes at a time";
    }
  }
}

TEST_F(TextStreamTest, AfterTheMarkEveryReadIsEmptyAndTheEndStays) {
  TextStream stream = Open(
      "a\x1A"
      "b");
  LineText line{};
  ReadTextLine(stream, line);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(AtEndOfText(stream));
    // A stale length shows that a read at the end really sets it to 0 and does not just leave the
    // line alone.
    line.Length = 9;
    ReadTextLine(stream, line);
    EXPECT_EQ(line.Length, 0);
  }
  EXPECT_EQ(ReadNumber(stream), 0);
  EXPECT_EQ(TakeStatus(), Status::Ok);
}

// The limit must reject a longer name, not shorten it: the 80-byte name would otherwise open the
// 79-byte file. A failed open leaves the stream at its end, so reading loops stop at once.
TEST_F(TextStreamTest, ANameOfUpTo79BytesOpensAndALongerOneIsNotFound) {
  const std::string name79(79, 'n');
  Machine.Files[name79] = "found\r\n";
  TextStream stream{};
  OpenTextFile(stream, Text(name79));
  EXPECT_EQ(TakeStatus(), Status::Ok);
  CloseTextFile(stream);
  // Its first 79 bytes name a file, but that is not the file typed.
  OpenTextFile(stream, Text(name79 + "x"));
  EXPECT_EQ(TakeStatus(), Status::OpenFailed);
  EXPECT_TRUE(AtEndOfText(stream));
  OpenTextFile(stream, Text("missing"));
  EXPECT_EQ(TakeStatus(), Status::OpenFailed);
  EXPECT_EQ(TakeStatus(), Status::Ok) << "taking the status clears it";
  EXPECT_TRUE(AtEndOfText(stream));
}

struct NumberCase {
  std::string Input;
  std::int32_t Value;
  bool Fails;
  std::string Rest;  // what the next line read gives
};

// Hex digits fill 32 bits, so $FFFFFFFF is -1, but decimal digits may not pass 2147483647 even
// after a minus, so -2147483648 fails. Only the first 32 characters of a number count: 31 zeros
// and "12" give 1. Blank lines are skipped, and the end of the text gives 0 without an error.
TEST_F(TextStreamTest, ReadNumber) {
  const NumberCase cases[] = {
      {"  42  word\r\nnext\r\n", 42, false, "next"},
      {"+7\r\nnext", 7, false, "next"},
      {"-3\r\nnext", -3, false, "next"},
      {"$1F\r\nnext", 31, false, "next"},
      {"$1f\r\nnext", 31, false, "next"},
      {"-$10\r\nnext", -16, false, "next"},
      {"$FFFFFFFF\r\nnext", -1, false, "next"},
      {"$80000000\r\nnext", INT32_MIN, false, "next"},
      {"$100000000\r\nnext", 0, true, "next"},
      {"$000000001\r\nnext", 1, false, "next"},
      {"2147483647\r\nnext", INT32_MAX, false, "next"},
      {"2147483648\r\nnext", 0, true, "next"},
      {"-2147483648\r\nnext", 0, true, "next"},
      {"99999999999\r\nnext", 0, true, "next"},
      {"3 4\r\nnext", 3, false, "next"},
      {"\r\n\r\n \t5\r\nnext", 5, false, "next"},
      {"abc\r\nnext", 0, true, "next"},
      {"12x\r\nnext", 0, true, "next"},
      {"+\r\nnext", 0, true, "next"},
      {"-\r\nnext", 0, true, "next"},
      {"$\r\nnext", 0, true, "next"},
      {"$G\r\nnext", 0, true, "next"},
      {"+-1\r\nnext", 0, true, "next"},
      {std::string(32, '0') + "12\r\nnext", 0, false, "next"},
      {std::string(31, '0') + "12\r\nnext", 1, false, "next"},
      {"7\rnext", 7, false, "next"},
      {"7\x1A", 7, false, ""},
      {"", 0, false, ""},
      {"  \r\n\x1A", 0, false, ""},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.Input);
    Machine.ReadSizes = {3};
    TextStream stream = Open(c.Input);
    EXPECT_EQ(ReadNumber(stream), c.Value);
    EXPECT_EQ(TakeStatus(), c.Fails ? Status::BadNumber : Status::Ok);
    LineText line{};
    // Good or bad, a number uses up its whole line, so the next read must start at the following
    // one.
    ReadTextLine(stream, line);
    EXPECT_EQ(String(line), c.Rest);
    CloseTextFile(stream);
  }
}

}  // namespace
