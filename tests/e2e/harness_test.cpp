// The runner's own checks, shown to catch what they are there to catch.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "code_page_437.h"
#include "model.h"
#include "scenario.h"
#include "stream_check.h"
#include "terminal_model.h"

namespace {

struct StreamCase {
  const char* Name;
  std::string Bytes;
  bool Clean;
};

StreamCheck Check(const std::string& bytes) {
  StreamCheck check;
  check.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  check.Finish();
  return check;
}

TEST(StreamCheckTest, AcceptsOnlyTheProgramsOwnBytes) {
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
    EXPECT_EQ(check.Faults.empty(), c.Clean) << (check.Faults.empty() ? "" : check.Faults[0]);
  }
}

TEST(StreamCheckTest, ReadsSequencesAndCharactersAcrossWrites) {
  StreamCheck check;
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
    SCOPED_TRACE(c.Bytes + 1);
    TerminalModel t(25, 80);
    Feed(t, c.Bytes);
    std::string all;
    for (auto& e : t.Events) all += e + "; ";
    EXPECT_NE(all.find(c.Event), std::string::npos) << all;
  }
}

TEST(TerminalModelTest, TheProgramsOwnSequencesLeaveNoTrace) {
  TerminalModel t(25, 80);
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
  Feed(t, "\x1b[5;7H\x1b[2J");
  int row = 0, column = 0;
  t.Cursor(row, column);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 6);
}

TEST(ModelTest, LoadsLinesByTheLineRules) {
  struct Case {
    std::string Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {"abc\r\ndef", {"abc", "def"}},
      {"abc\r\r\nd", {"abc", "", "d"}},
      {"a\nb\n", {"a\nb\n"}},
      {"x\r\n\x1a"
       "y\r\n",
       {"x"}},
      {"", {}},
      {std::string(300, 'z') + "\rq", {std::string(255, 'z'), "q"}},
  };
  for (const auto& c : cases) {
    std::vector<Line> lines = ModelLoad(Line(c.Text.begin(), c.Text.end()));
    std::vector<std::string> got;
    for (auto& l : lines) got.emplace_back(l.begin(), l.end());
    EXPECT_EQ(got, c.Lines);
  }
}

TEST(ModelTest, ShowsCodePage437) {
  EXPECT_EQ(Cp437(0x00), 0x20u);
  EXPECT_EQ(Cp437(0x01), 0x263Au);
  EXPECT_EQ(Cp437(0x1B), 0x2190u);
  EXPECT_EQ(Cp437(0x7F), 0x2302u);
  EXPECT_EQ(Cp437(0x80), 0x00C7u);
  EXPECT_EQ(Cp437(0xB0), 0x2591u);
  EXPECT_EQ(Cp437(0xFF), 0x00A0u);
}

TEST(ModelTest, EditsBendAndIgnoreLikeTheProgram) {
  auto lines = [] { return std::vector<Line>{{'a'}, {'b'}, {'c'}}; };
  struct Case {
    long Delete, Insert;
    std::string Firsts;  // the first byte of each line after both edits
  } cases[] = {
      {2, 1, "Tac"},           {0, 4, "abcT"}, {65538, 2, "aTbc"},
      {-40000, 99999, "abcT"}, {3, -5, "Tab"}, {4, 3, "abTc"},
  };
  for (const auto& c : cases) {
    auto l = lines();
    ModelDelete(l, c.Delete);
    ModelInsert(l, c.Insert);
    std::string firsts;
    for (auto& line : l) firsts += static_cast<char>(line[0]);
    EXPECT_EQ(firsts, c.Firsts) << c.Delete << " " << c.Insert;
  }
}

// Each table in a file of its own: ctest runs these tests side by side.
std::string WriteTable(const std::string& text) {
  std::string path = ::testing::TempDir() + "/table-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  std::ofstream(path) << text;
  return path;
}

TEST(ScenarioTest, ReadsATable) {
  auto path = WriteTable(R"(# a comment
scenario one
  only linux
  file "F.TXT" "a\r\n" seq 1 3 "n" "\r\n" range 0x41 0x43
  ... repeat 2 "xy" random 1 4 without 0x1A
  stdin pipe "F.TXT"
  type "ab" Enter Ctrl-C Alt-x F5 Pause
  row 3 |  text with "quotes" |bars
  screen from 2
    |row two
    "\u{263A}\x41"
  end
  exit signal TERM
end
)");
  auto scenarios = ReadScenarios(path);
  std::remove(path.c_str());
  ASSERT_EQ(scenarios.size(), 1u);
  const Scenario& s = scenarios[0];
  EXPECT_EQ(s.Only, "linux");
  EXPECT_EQ(s.Stdin, Scenario::StdinPipe);
  Bytes bytes = FixtureBytes(s.Fixtures[0]);
  std::string text(bytes.begin(), bytes.begin() + 18);
  EXPECT_EQ(text, "a\r\nn1\r\nn2\r\nn3\r\nABC");
  EXPECT_EQ(bytes.size(), 18u + 4u + 4u);
  for (std::size_t i = 22; i < bytes.size(); ++i) EXPECT_NE(bytes[i], 0x1A);
  ASSERT_EQ(s.Steps.size(), 3u);
  const auto& keys = s.Steps[0].Keys;
  ASSERT_EQ(keys.size(), 7u);
  EXPECT_EQ(keys[2].Sent, Bytes{'\r'});
  EXPECT_EQ(keys[3].Sent, Bytes{0x03});
  EXPECT_EQ(keys[4].Sent, (Bytes{0x1b, 'x'}));
  EXPECT_EQ(keys[5].Sent, (Bytes{0x1b, '[', '1', '5', '~'}));
  EXPECT_TRUE(keys[6].Pause);
  EXPECT_EQ(s.Steps[1].Lines[0], "  text with \"quotes\" |bars");
  EXPECT_EQ(s.Steps[2].FirstRow, 2);
  EXPECT_EQ(s.Steps[2].Lines[1],
            "\xe2\x98\xba"
            "A");
  EXPECT_EQ(s.ExitSignal, SIGTERM);
}

TEST(ScenarioTest, NamesTheLineOfAMistake) {
  struct Case {
    const char* Text;
    const char* Where;
  } cases[] = {
      {"scenario a\n  type Nokey\nend\n", ":2:"},
      {"scenario a\n  file \"x\" \"unterminated\nend\n", ":2:"},
      {"scenario a\n  type \"x\"\n  file \"late\" \"\"\nend\n", ":3:"},
      {"scenario a\n  screen\n    |row\n", ":"},
      {"scenario a\n", ":1:"},
      {"  type \"x\"\n", ":1:"},
  };
  for (const auto& c : cases) {
    auto path = WriteTable(c.Text);
    try {
      ReadScenarios(path);
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Where), std::string::npos) << e.what();
    }
    std::remove(path.c_str());
  }
}

// The whole runner against a program that breaks every rule: each check
// must speak up.
TEST(RunnerTest, CatchesARogueProgram) {
  std::string command = std::string(E2E_RUNNER) + " --program " + ROGUE_PROGRAM + " " +
                        E2E_SOURCE_DIR + "/selftest/rogue.scn 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
  for (const char* expected :
       {"FAIL rogue", "the terminal was not restored", "foreign sequence ESC [ 6n",
        "the terminal saw: set title", "the terminal saw: reply", "raw output: byte",
        "cells have attributes", "standard output", "row 2: expected |red"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

}  // namespace
