// The runner's own checks, shown to catch what they are there to catch.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "stream_check.h"
#include "terminal_keys.h"
#include "terminal_model.h"

namespace {

// Clean tells whether the check must end with no fault at all. The test compares it only with
// Faults being empty, so the number and wording of the faults don't matter here.
struct StreamCase {
  const char* Name;
  std::string Bytes;
  bool Clean;
};

// Finish has to come before Faults is read: a sequence or character still open is no fault while
// more bytes may follow, so the cases cut at the end depend on it.
StreamCheck Check(const std::string& bytes) {
  StreamCheck check;
  check.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  check.Finish();
  return check;
}

TEST(StreamCheckTest, AcceptsOnlyTheProgramsOwnBytes) {
  // Some literals are split because a hex escape takes in all the hex digits after it: "\x1bc"
  // would be one escape of value 1BCh, not ESC and the letter c.
  const StreamCase cases[] = {
      {"clear", "\x1b[H\x1b[2J", true},
      {"clear to end", "abc\x1b[K", true},
      {"cursor move", "\x1b[12;34H", true},
      {"BEL BS CR LF", "a\a\b\r\n", true},
      {"code page glyphs", "\xe2\x98\xba\xc3\x87\xe2\x96\x88", true},
      {"OSC title", "\x1b]0;x\x07", false},
      {"cursor report", "\x1b[6n", false},
      {"alternate screen", "\x1b[?1049h", false},
      {"reset",
       "\x1b"
       "c",
       false},
      {"colour", "\x1b[31m", false},
      {"erase saved lines", "\x1b[3J", false},
      {"move without column", "\x1b[2;H", false},
      {"raw C1",
       "\x9b"
       "2J",
       false},
      {"C1 in UTF-8", "\xc2\x9b", false},
      {"raw C0", "\x01", false},
      {"DEL", "\x7f", false},
      {"overlong UTF-8", "\xc0\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"cut UTF-8 at the end", "\xe2\x94", false},
      {"cut sequence at the end", "\x1b[", false},
      {"endless parameters", "\x1b[11111111111111111111111111H", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StreamCheck check = Check(c.Bytes);
    // A case can also fail by having no fault where one was due, so the message must not index
    // Faults without looking whether it is empty.
    EXPECT_EQ(check.Faults.empty(), c.Clean) << (check.Faults.empty() ? "" : check.Faults[0]);
  }
}

TEST(StreamCheckTest, ReadsSequencesAndCharactersAcrossWrites) {
  StreamCheck check;
  // One byte per call cuts both the sequence and the three-byte character at each possible place.
  // Neither may count as broken on the way, and the two BELs must add up across calls.
  for (char c : std::string("\x1b[10;2H\xe2\x98\xba\a\a"))
    check.Feed(reinterpret_cast<const std::uint8_t*>(&c), 1);
  check.Finish();
  EXPECT_TRUE(check.Faults.empty());
  EXPECT_EQ(check.Bells, 2);
}

void Feed(TerminalModel& t, const std::string& bytes) {
  t.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(TerminalModelTest, RecordsWhatABytesLeakWouldDo) {
  struct Case {
    const char* Bytes;
    const char* Event;  // a part of the event it must record
  } cases[] = {
      {"\x1b]0;pwned\x07", "title"},
      {"\x1b]2;pwned\x1b\\", "title"},
      {"\x1b]52;c;eA==\x07", "OSC 52"},
      {"\x1b[6n", "reply"},
      {"\x1b[c", "reply"},
      {"\x1bP$qm\x1b\\", "reply"},
      {"\x1b[?1049h", "alternate screen"},
      {"\x1b[?1000h", "mouse"},
      {"\x1b[?25l", "cursor visible"},
  };
  for (const auto& c : cases) {
    // The leading ESC is left out, so that a failure report doesn't itself begin a live sequence
    // on the terminal it is printed to.
    SCOPED_TRACE(c.Bytes + 1);
    TerminalModel t(25, 80);
    Feed(t, c.Bytes);
    std::string all;
    // The events are joined, so the expected part may stand in any of them and further events do
    // no harm.
    for (auto& e : t.Events) all += e + "; ";
    EXPECT_NE(all.find(c.Event), std::string::npos) << all;
  }
}

TEST(TerminalModelTest, TheProgramsOwnSequencesLeaveNoTrace) {
  TerminalModel t(25, 80);
  // ESC [3;5H counts from 1, so x lands in row 2, column 4 counted from 0, with four blanks before
  // it. RowText gives no trailing blanks.
  Feed(t, "\x1b[H\x1b[2Jab\x1b[K\x1b[3;5Hx\a\r\n\b");
  EXPECT_TRUE(t.Events.empty());
  EXPECT_EQ(t.Bells, 1);
  EXPECT_EQ(t.MarkedCells(), 0);
  EXPECT_EQ(t.RowText(0), "ab");
  EXPECT_EQ(t.RowText(2), "    x");
}

TEST(TerminalModelTest, ACharacterCutBetweenWritesShowsWhole) {
  // libvterm 0.1.4 alone shows this as U+FFFD.
  TerminalModel t(25, 80);
  Feed(t, "a\xe2");
  Feed(t, "\x95\x94z");
  EXPECT_EQ(t.RowText(0), "a\xe2\x95\x94z");
}

TEST(TerminalModelTest, ColoursShowAsMarkedCells) {
  TerminalModel t(25, 80);
  Feed(t, "\x1b[7mab\x1b[m");
  EXPECT_EQ(t.MarkedCells(), 2);
}

TEST(TerminalModelTest, ClearingDoesNotMoveTheCursor) {
  // Why the program sends ESC [ H before ESC [ 2 J.
  TerminalModel t(25, 80);
  // Row 5, column 7 of the sequence is row 4, column 6 in the model, and the erase must leave it
  // there.
  Feed(t, "\x1b[5;7H\x1b[2J");
  int row = 0, column = 0;
  t.Cursor(row, column);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 6);
}

// Ctrl with a letter is the letter's code less 40h: C, 43h, gives 03h and Z, 5Ah, gives 1Ah. Alt
// puts ESC before the character, and a pause sends nothing.
TEST(TerminalKeysTest, KeysAreTheBytesATerminalSends) {
  struct Case {
    Key Pressed;
    std::string Bytes;
  } cases[] = {
      {{Key::Character, 'a'}, "a"},
      {{Key::Named, 0, KeyName::Enter}, "\r"},
      {{Key::Named, 0, KeyName::Backspace}, "\x7f"},
      {{Key::Named, 0, KeyName::Left}, "\x1b[D"},
      {{Key::Named, 0, KeyName::F1}, "\x1bOP"},
      {{Key::Named, 0, KeyName::F12}, "\x1b[24~"},
      {{Key::Ctrl, 'C'}, "\x03"},
      {{Key::Ctrl, 'Z'}, "\x1a"},
      {{Key::Alt, 'x'}, "\x1bx"},
      {{Key::Pause}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KeyText(c.Pressed));
    EXPECT_EQ(TerminalBytes(c.Pressed), Bytes(c.Bytes.begin(), c.Bytes.end()));
  }
}

// The whole runner against a program that breaks every rule: each check
// must speak up.
TEST(RunnerTest, CatchesARogueProgram) {
  // popen passes on standard output alone, so the shell joins standard error to it.
  std::string command = std::string(E2E_RUNNER) + " --program " + ROGUE_PROGRAM + " " +
                        E2E_SOURCE_DIR + "/selftest/rogue.scn 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // The output is read to its end first, so the runner can't block on a full pipe while pclose
  // waits for it. Status 1 means failed scenarios; bad arguments give 2, which must not pass for a
  // catch.
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
  for (const char* expected :
       {"FAIL rogue", "the terminal was not restored", "foreign sequence ESC [ 6n",
        "the terminal saw: set title", "the terminal saw: reply", "raw output: byte",
        "cells have attributes", "standard output", "row 2: expected |red"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

}  // namespace
