#include <cstring>

#include "console/console_internal.h"
#include "core_test.h"
#include "platform/Platform.h"

namespace {

constexpr int CtrlA = 0x01, CtrlD = 0x04, CtrlF = 0x06, CtrlS = 0x13, CtrlZ = 0x1A, Esc = 0x1B,
              Enter = 0x0D, Tab = 0x09;

class LineEntryTest : public CoreTest {
 protected:
  // One entry as the reading operations see it, without its CR LF.
  std::string Entry() {
    // Two bytes beyond the longest entry leave room for the CR LF that ReadEntry appends and
    // counts in its length.
    std::uint8_t entry[MaxEntryLength + 2];
    std::size_t length = ReadEntry(entry);
    EXPECT_GE(length, 2u);
    EXPECT_EQ(entry[length - 2], '\r');
    EXPECT_EQ(entry[length - 1], '\n');
    return std::string(reinterpret_cast<const char*>(entry), length - 2);
  }
  void Keys(std::initializer_list<int> keys) {
    for (int key : keys) Machine.Keys.push_back(key);
  }
};

struct EntryCase {
  const char* Name;
  std::vector<int> Keys;  // ends before Enter
  std::string Entry;
  std::string Shown;  // row 0 after the entry
};

// Erasing with nothing left is harmless: the third Ctrl-S in its case meets an empty entry. 0x7F
// is text at this level, because the key decoder has already turned the typed byte 0x7F into 8.
TEST_F(LineEntryTest, EditingKeys) {
  const EntryCase cases[] = {
      {"plain", {'a', 'b', 'c'}, "abc", "abc"},
      {"backspace", {'a', 'b', Backspace, 'c'}, "ac", "ac"},
      {"ctrl-s", {'a', 'b', CtrlS, CtrlS, CtrlS, 'c'}, "c", "c"},
      {"esc", {'a', 'b', Esc, 'c'}, "c", "c"},
      {"ctrl-a", {'a', 'b', CtrlA}, "", ""},
      {"ignored", {'a', Tab, CtrlZ, KeyNoCharacter, 0x00, 0x0A, CtrlD, CtrlF, 'b'}, "ab", "ab"},
      {"high bytes", {0x80, 0xFF, 0x7F}, "\x80\xFF\x7F", "\x80\xFF\x7F"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case needs a fresh screen, since the checks below expect the entry on row 0 and the
    // cursor on row 1.
    SetUp();
    for (int key : c.Keys) Machine.Keys.push_back(key);
    Machine.Keys.push_back(Enter);
    EXPECT_EQ(Entry(), c.Entry);
    EXPECT_EQ(Machine.Row(0), c.Shown);
    EXPECT_EQ(CursorAt().Row, 1) << "Enter echoes a line end";
    EXPECT_EQ(CursorAt().Column, 0);
  }
}

// The screen drawn again at another size while an answer is typed: the
// prompt and the answer are written again from the prompt's row by the
// core's own wrap, and the keys go on working on what is shown.
TEST_F(LineEntryTest, AnAnswerIsLaidOutAgainWhenTheScreenIsDrawnAtAnotherSize) {
  struct Case {
    const char* Name;
    int Rows, Columns;
    const char* Above;  // a row before the prompt's, or none
    const char* Prompt;
    std::vector<int> Keys;  // ResizeKey takes the next of Sizes
    // One size for each ResizeKey in Keys, in the same order: the case that shrinks and grows back
    // has two of both.
    std::vector<std::pair<int, int>> Sizes;
    std::string Entry;
    // Screen and cursor as they stand before Enter moves on. In the first case 15 prompt
    // characters and 10 digits fill two rows of 10 and half of a third; X then makes that row 6
    // long, so the cursor is at row 2, column 6.
    std::vector<std::string> Screen;
    int CursorRow, CursorColumn;
  };
  const Case cases[] = {
      {"narrower: the answer wraps",
       4,
       40,
       nullptr,
       "Number please: ",
       {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', ResizeKey, 'X'},
       {{4, 10}},
       "1234567890X",
       {"Number ple", "ase: 12345", "67890X"},
       2,
       6},
      {"wider: a full row comes back up, Backspace erases what is shown",
       3,
       10,
       nullptr,
       "Go: ",
       {'1', '2', '3', '4', '5', '6', ResizeKey, Backspace, Backspace, '9'},
       {{3, 20}},
       "12349",
       {"Go: 12349"},
       0,
       9},
      {"Esc after a shrink erases across the new rows",
       3,
       30,
       nullptr,
       "Answer: ",
       {'a', 'b', 'c', ResizeKey, Esc, 'z'},
       {{3, 5}},
       "z",
       {"Answe", "r: z"},
       1,
       4},
      {"the rewrap scrolls at the bottom",
       2,
       20,
       "top",
       "Prompt: ",
       {'1', '2', '3', '4', '5', ResizeKey},
       {{2, 5}},
       "12345",
       {"t: 12", "345"},
       1,
       3},
      {"shrunk, then grown back",
       5,
       12,
       nullptr,
       "Line? ",
       {'1', '2', '3', '4', '5', '6', '7', ResizeKey, ResizeKey},
       {{5, 4}, {5, 12}},
       "1234567",
       {"Line? 123456", "7"},
       1,
       1},
      {"the same size again, as after a stop",
       3,
       20,
       nullptr,
       "Q: ",
       {'7', '7', ResizeKey, '8'},
       {{3, 20}},
       "778",
       {"Q: 778"},
       0,
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Machine.Reset(c.Rows, c.Columns);
    StartConsole();
    // A row above puts the prompt on row 1. In the scrolling case "Prompt: 12345" needs three rows
    // of 5 on a screen of two, so both "top" and "Promp" leave at the top.
    if (c.Above != nullptr) {
      WriteText(reinterpret_cast<const std::uint8_t*>(c.Above), std::strlen(c.Above));
      WriteLineEnd();
    }
    WriteText(reinterpret_cast<const std::uint8_t*>(c.Prompt), std::strlen(c.Prompt));
    for (int key : c.Keys) Machine.Keys.push_back(key);
    for (auto size : c.Sizes) Machine.Sizes.push_back(size);
    Machine.Keys.push_back(Enter);
    Machine.KeepShown = true;
    EXPECT_EQ(Entry(), c.Entry);
    // What the screen showed as Enter was awaited: what is used.
    EXPECT_EQ(Machine.Shown, c.Screen);
    EXPECT_EQ(Machine.CursorRow, c.CursorRow);
    EXPECT_EQ(Machine.CursorColumn, c.CursorColumn);
  }
}

// An entry holds 126 characters, shown as 80 on the first row and 46 on the second. Enter must
// still work once the entry is full.
TEST_F(LineEntryTest, The127thCharacterIsIgnored) {
  Machine.Type(std::string(127, 'k') + "\r");
  EXPECT_EQ(Entry(), std::string(126, 'k'));
  EXPECT_EQ(Machine.Row(0), std::string(80, 'k'));
  EXPECT_EQ(Machine.Row(1), std::string(46, 'k'));
}

// Ctrl-D recalls one character of the previous entry from the current position, and Ctrl-F recalls
// the rest. A typed character uses up a position too: after "he", X stands in for the first l, and
// Ctrl-F adds "lo".
TEST_F(LineEntryTest, CtrlDAndCtrlFRecallThePreviousEntry) {
  Machine.Type("hello\r");
  Entry();
  Keys({CtrlD, CtrlD, 'X', CtrlF, Enter});
  EXPECT_EQ(Entry(), "heXlo");
  Keys({CtrlF, CtrlD, Enter});
  EXPECT_EQ(Entry(), "heXlo");
  // Six characters typed against a previous entry of five leave nothing to recall at that
  // position, so both keys add nothing.
  Keys({'a', 'b', 'c', 'd', 'e', 'f', CtrlD, CtrlF, Enter});
  EXPECT_EQ(Entry(), "abcdef");
}

// The 81st character is alone on row 1. The first Backspace removes it, and the second must step
// back to row 0 and erase column 79, where the cursor then stays.
TEST_F(LineEntryTest, ErasingCrossesBackOverAWrappedRow) {
  Machine.Type(std::string(81, 'w'));
  Keys({Backspace, Backspace});
  EXPECT_THROW(Entry(), KeysRanOut);
  EXPECT_EQ(Machine.Row(0), std::string(79, 'w'));
  EXPECT_EQ(Machine.Row(1), "");
  EXPECT_EQ(Machine.CursorRow, 0);
  EXPECT_EQ(Machine.CursorColumn, 79);
}

// Erasing writes, so the break key is looked at before each cell is blanked,
// as before any other write: the run ends where the erasing stands.
TEST_F(LineEntryTest, TheBreakKeyEndsTheRunBeforeTheNextErase) {
  WriteText("Name: ");
  Machine.Type("abc");
  Keys({Esc});
  Machine.PutsBeforeBreak = 4;  // the three echoes and the first blank
  try {
    Entry();
    FAIL();
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.Code, BreakExitCode);
  }
  EXPECT_EQ(Machine.Row(0), "Name: ab^C");
  EXPECT_EQ(Machine.CursorRow, 1);
  EXPECT_EQ(Machine.CursorColumn, 0);
}

TEST_F(LineEntryTest, EscErasesEverythingTyped) {
  WriteText("Name: ");
  Machine.Type(std::string(100, 'q'));
  Keys({Esc});
  EXPECT_THROW(Entry(), KeysRanOut);
  EXPECT_EQ(Machine.Screen(), std::vector<std::string>{"Name:"});
  // Screen() shows the row without its trailing blank, so only the cursor column proves that Esc
  // stopped after the prompt's six characters.
  EXPECT_EQ(Machine.CursorColumn, 6);
}

}  // namespace
