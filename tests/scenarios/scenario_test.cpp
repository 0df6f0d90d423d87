// The shared scenario core: the reader, the platforms, the model, the checks
// and the verdicts, shown to do what every runner relies on.
#include "scenario.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "checks.h"
#include "code_page_437.h"
#include "command_line.h"
#include "model.h"
#include "platforms.h"
#include "table_for_test.h"
#include "verdict.h"

namespace {

// Reads one table that mixes many of the line forms and checks each against the record it becomes.
// The bytes of the first fixture are rebuilt through FixtureBytes, and the typed keys are turned
// back into text by KeyText.
TEST(ScenarioTest, ReadsATable) {
  const Scenario s = ReadOne(R"(# a comment
scenario one
  only linux windows
  file "F.TXT" "a\r\n" seq 1 3 "n" "\r\n" range 0x41 0x43
  ... repeat 2 "xy" random 1 4 without 0x1A
  stdin pipe "F.TXT"
  type "ab" Enter Ctrl-C Alt-x F5 Pause
  send "\e[1;5C"
  row 3 |  text with "quotes" |bars
  screen from 2
    |row two
    "\u{263A}\x41"
  end
  exit signal TERM
end
)");
  EXPECT_EQ(s.Only, (std::vector<std::string>{"linux", "windows"}));
  EXPECT_EQ(s.Stdin, Scenario::StdinPipe);
  Bytes bytes = FixtureBytes(s.Fixtures[0]);
  // The leading 18 bytes are the pieces with a fixed text: 3 for "a\r\n", then "n1", "n2" and "n3"
  // with their line ends at 4 bytes each, then 0x41 to 0x43 as "ABC". That is 3 + 12 + 3.
  std::string text(bytes.begin(), bytes.begin() + 18);
  EXPECT_EQ(text, "a\r\nn1\r\nn2\r\nn3\r\nABC");
  // The line that opens with "..." adds to the same fixture: "xy" twice makes 4 bytes, and the
  // random piece has a count of 4, so 26 in all.
  EXPECT_EQ(bytes.size(), 18u + 4u + 4u);
  // The random bytes start at 18 + 4 = 22. Their values are not compared, only that the one named
  // after "without" is not among them.
  for (std::size_t i = 22; i < bytes.size(); ++i) EXPECT_NE(bytes[i], 0x1A);
  // The lines type, send, row and screen become steps; exit does not, as it is kept on the
  // scenario itself. The assertion stops the test here if the count is off, because the checks
  // below index up to Steps[3].
  ASSERT_EQ(s.Steps.size(), 4u);
  std::vector<std::string> keys;
  for (const Key& key : s.Steps[0].Keys) keys.push_back(KeyText(key));
  // A quoted word gives one key for each character, so "ab" comes back as two keys, while a bare
  // word such as Enter or Ctrl-C is one.
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "Enter", "Ctrl-C", "Alt-x", "F5", "Pause"}));
  EXPECT_EQ(s.Steps[1].Sent, (Bytes{0x1b, '[', '1', ';', '5', 'C'}));
  // Text after the first bar is taken raw: leading blanks, quotes and a further bar all stay.
  EXPECT_EQ(s.Steps[2].Lines[0], "  text with \"quotes\" |bars");
  EXPECT_EQ(s.Steps[3].FirstRow, 2);
  EXPECT_EQ(s.Steps[3].Lines[1],
            "\xe2\x98\xba"
            "A");
  EXPECT_EQ(s.ExitSignal, SIGTERM);
}

TEST(ScenarioTest, ReadsWhatTheParentHandsOn) {
  const Scenario s = ReadOne(R"(scenario one
  parent blocks INT TERM ALRM
  parent ignores-break
  parent detaches
  type Ctrl-C
end
)");
  // The signals stay in the order in which the table writes them, since vectors are compared
  // element by element.
  EXPECT_EQ(s.ParentBlocks, (std::vector<int>{SIGINT, SIGTERM, SIGALRM}));
  EXPECT_TRUE(s.ParentIgnoresBreak);
  EXPECT_TRUE(s.ParentDetaches);
  // A scenario without parent lines must keep the defaults, so that nothing is handed on unasked.
  const Scenario plain = ReadOne("scenario two\n  type Ctrl-C\nend\n");
  EXPECT_TRUE(plain.ParentBlocks.empty());
  EXPECT_FALSE(plain.ParentIgnoresBreak || plain.ParentDetaches);
}

TEST(ScenarioTest, NamesTheLineOfAMistake) {
  // Where is the text that must follow the table's path in the message. The colon on both sides of
  // the number keeps ":2:" from matching a line such as 12 or 21. For the screen block that is
  // never closed the case asks for the path and a colon only, leaving the line open.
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
      {"scenario a\n  only amiga\nend\n", ":2:"},
      {"scenario a\n  known-fault amiga \"x\"\nend\n", ":2:"},
      // A platform's line holds a step or a setup, nothing that counts for
      // the whole scenario.
      {"scenario a\n  dos exit 3\nend\n", ":2:"},
      {"scenario a\n  dos file \"F\" \"x\"\nend\n", ":2:"},
      {"scenario a\n  linux\nend\n", ":2:"},
      {"scenario a\n  type \"x\"\n  dos mode 3\nend\n", ":3:"},
      {"scenario a\n  dos-version 3\nend\n", ":2:"},
      {"scenario a\n  dos-version 3.1.0\nend\n", ":2:"},
      {"scenario a\n  type \"x\"\n  block 200\nend\n", ":3:"},
      // A form picked by its lead word takes its own arguments.
      {"scenario a\n  wait soon\nend\n", ":2:"},
      {"scenario a\n  stdin file\nend\n", ":2:"},
      {"scenario a\n  stdin tty \"F\"\nend\n", ":2:"},
      {"scenario a\n  row 3 ends\nend\n", ":2:"},
      {"scenario a\n  parent blocks\nend\n", ":2:"},
      {"scenario a\n  parent blocks INT USR9\nend\n", ":2:"},
      {"scenario a\n  parent leaves\nend\n", ":2:"},
      {"scenario a\n  type \"x\"\n  parent detaches\nend\n", ":3:"},
      {"scenario a\n  windows parent detaches\nend\n", ":2:"},
  };
  for (const auto& c : cases) {
    std::string path = WriteTable(c.Text);
    try {
      ReadScenarios(path);
      // This records the failure without leaving the loop, so the table is still removed below and
      // the remaining cases still run. An exception of a type other than std::runtime_error is not
      // caught here and fails the test as a whole.
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path + c.Where), std::string::npos) << e.what();
    }
    std::remove(path.c_str());
  }
}

TEST(ScenarioTest, ADirectoryStandsForItsTablesAndANameForOneScenario) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the six X in place, so the string must be writable and holds the real
  // directory name only after the call.
  std::string dir = ::testing::TempDir() + "/tables-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  // Each stream is a temporary that closes at the end of its statement, so the text is on disk
  // before ReadTables looks. The file b.scn is written before a.scn to show that the order comes
  // from the names and not from creation; notes.txt must be passed over for its ending.
  std::ofstream(dir + "/b.scn") << "scenario two\nend\n";
  std::ofstream(dir + "/a.scn") << "scenario one\nend\n";
  std::ofstream(dir + "/notes.txt") << "scenario three\nend\n";
  std::vector<std::string> names;
  for (const Scenario& s : ReadTables({dir})) names.push_back(s.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
  std::ofstream(dir + "/c.scn") << "\nscenario one\nend\n";
  try {
    ReadTables({dir});
    ADD_FAILURE() << "a name taken twice";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("c.scn:2: scenario one is already at " + dir + "/a.scn:1"),
              std::string::npos)
        << e.what();
  }
  fs::remove_all(dir);
}

TEST(RunnerArgsTest, OptionsTablesAndNamesAfterTheDashes) {
  const std::initializer_list<std::string_view> values{"--work"}, flags{"--keep"};
  // The words are taken by value, so the program name put in front, where argv[0] stands, does not
  // touch the caller's list. The options are split in two kinds: those in values take the next
  // word, those in flags stand alone.
  auto read = [&](std::vector<const char*> words, bool tablesNeeded = true) {
    words.insert(words.begin(), "runner");
    return ReadRunnerArgs(static_cast<int>(words.size()), words.data(), values, flags,
                          tablesNeeded);
  };
  // The word "--keep" comes twice on purpose: before the bare dashes it is a flag, after them it
  // is the name of a scenario.
  std::optional<RunnerArgs> args =
      read({"a.scn", "--work", "W", "--keep", "dir", "--", "x", "--keep"});
  ASSERT_TRUE(args);
  EXPECT_EQ(args->Tables, (std::vector<std::string>{"a.scn", "dir"}));
  EXPECT_EQ(args->Names, (std::set<std::string>{"x", "--keep"}));
  EXPECT_EQ(args->Value("--work"), "W");
  EXPECT_TRUE(args->Has("--keep"));
  // An option that was not given reads as an empty string and not as an error.
  EXPECT_EQ(args->Value("--map"), "");
  // A value missing at the end, or no table, is the usage line's case.
  EXPECT_FALSE(read({"a.scn", "--work"}));
  // The same words are refused or taken depending on tablesNeeded alone: a runner that can do
  // without tables passes false.
  EXPECT_FALSE(read({"--keep"}));
  EXPECT_TRUE(read({"--keep"}, false));
}

// The match runs from family to member: a line for dos counts on dosbox and freedos, but one for
// dosbox does not count on freedos. An empty tag counts on the platform it is tried with.
TEST(PlatformTest, AFamilyCountsOnEachOfItsMembers) {
  struct Case {
    const char* Tag;
    const char* Platform;
    bool Counts;
  } cases[] = {
      {"", "linux", true},          {"linux", "linux", true},   {"dos", "dosbox", true},
      {"dos", "freedos", true},     {"dosbox", "dosbox", true}, {"dosbox", "freedos", false},
      {"freedos", "dosbox", false}, {"dos", "linux", false},    {"linux", "windows", false},
      {"windows", "windows", true}, {"dos", "windows", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CountsOn(c.Tag, c.Platform), c.Counts) << c.Tag << " on " << c.Platform;
  EXPECT_FALSE(IsPlatform("unix"));
}

TEST(ScenarioTest, APlatformsLinesCountThereAlone) {
  const Scenario s = ReadOne(R"(scenario a
  dos mode 0x13
  dosbox fill 0x1E 0xB1 12 40
  file "F.TXT" "a\r\n"
  type "F.TXT" Enter
  linux type Ctrl-D
  dos type Ctrl-Z Enter
  dos screen
    |a
  end
  dos final-mode 3
  freedos attributes 0x07
end
)");
  // Boils a platform's view down to one string: the kinds of its setups as numbers, the keys it
  // types, and the number of its steps. Setup is written with the leading colons because
  // testing::Test has a member of that name, which would hide the type inside a test body. The
  // numbers follow the order of Setup::Kind, where Mode is 0 and Fill is 1, so a kind put in front
  // of them changes the strings expected below.
  auto kinds = [&](const std::string& platform) {
    std::string text;
    for (const ::Setup* setup : SetupsOn(s, platform))
      text += "setup" + std::to_string(setup->Kind) + " ";
    for (const Step* step : StepsOn(s, platform))
      for (const Key& key : step->Keys) text += KeyText(key) + " ";
    text += std::to_string(StepsOn(s, platform).size());
    return text;
  };
  EXPECT_EQ(kinds("linux"), "F . T X T Enter Ctrl-D 2");
  EXPECT_EQ(kinds("windows"), "F . T X T Enter 1");
  // The 4 steps are the two type lines, the screen and the final mode; the last two press no keys
  // and show only in the count. On freedos the attributes line makes it 5, and the fill line,
  // being for dosbox, drops out of the setups.
  EXPECT_EQ(kinds("dosbox"), "setup0 setup1 F . T X T Enter Ctrl-Z Enter 4");
  EXPECT_EQ(kinds("freedos"), "setup0 F . T X T Enter Ctrl-Z Enter 5");
  // The table writes the attribute before the character. The index is into the whole unfiltered
  // list, in which the dosbox line stands second.
  EXPECT_EQ(s.Setups[1].Attribute, 0x1E);
  EXPECT_EQ(s.Setups[1].Value, 0xB1);
}

// OrderOf folds neighbouring expectations into one checkpoint and leaves each action an item of
// its own. Here "wait idle" is an action too, so two actions stand side by side between the
// checkpoints 1 and 2.
TEST(ChecksTest, ExpectationsBetweenActionsAreOneCheckpoint) {
  const Scenario s = ReadOne(R"(scenario a
  cursor 1 18
  type "F" Enter
  row 2 |x
  cursor 3 1
  wait idle
  type "1" Enter
  screen
  end
  exit 0
  cursor 4 1
end
)");
  RunOrder order = OrderOf(StepsOn(s, "linux"));
  std::string items;
  // An item is either an action or the index of a checkpoint; the index is read only when there is
  // no action.
  for (const RunOrder::Item& item : order.Items)
    items += item.Action ? "a " : "c" + std::to_string(item.Checkpoint) + " ";
  EXPECT_EQ(items, "c0 a c1 a a c2 ");
  ASSERT_EQ(order.Checkpoints.size(), 3u);
  std::string lines;
  for (const Checkpoint& checkpoint : order.Checkpoints) {
    lines += checkpoint.AtEnd ? "end:" : "wait:";
    for (const Step* step : checkpoint.Steps) lines += " " + std::to_string(step->Line);
    lines += "; ";
  }
  EXPECT_EQ(lines, "wait: 2; wait: 4 5; end: 8 11; ");
}

// A stepping runner's run: what it is asked to do, in order, and where it
// stops.
TEST(ChecksTest, TakeStepsActsAndChecksInOrder) {
  // In the traces below, i, c and a stand for asking whether the program waits, checking and
  // acting, each with the line of its step. The table gives the checkpoints 2, then 4 and 5, then
  // 7, with the actions 3 and 6 between them.
  const Scenario s = ReadOne(R"(scenario a
  cursor 1 18
  type "F" Enter
  row 2 |x
  stopped
  type "1" Enter
  cursor 4 1
end
)");
  const RunOrder order = OrderOf(StepsOn(s, "linux"));
  struct Case {
    int FailAt;   // the line whose check fails, 0 for none
    int IdleNot;  // the line at which the program never waits, 0 for none
    const char* Trace;
    bool End;  // the checkpoint for the end is handed back
  } cases[] = {
      {0, 0, "i2 c2 a3 i4 c4 c5 a6", true},
      // The rest of a checkpoint is still checked, the next action not taken.
      {4, 0, "i2 c2 a3 i4 c4 c5", false},
      {0, 4, "i2 c2 a3 i4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Trace);
    Failures failures;
    std::string trace;
    auto note = [&](char what, const Step& step) {
      trace += (trace.empty() ? "" : " ") + std::string(1, what) + std::to_string(step.Line);
    };
    // The callbacks come in the order act, wait for idle, check. A check reports trouble only by
    // adding to failures, which TakeSteps has to look at before the next action; the idle callback
    // also returns false.
    const Checkpoint* end = TakeSteps(
        order, failures, [&](const Step& step) { note('a', step); },
        [&](const Step& step) {
          note('i', step);
          if (step.Line == c.IdleNot) failures.Add("never idle");
          return step.Line != c.IdleNot;
        },
        [&](const Step& step) {
          note('c', step);
          if (step.Line == c.FailAt) failures.Add("wrong");
        });
    EXPECT_EQ(trace, c.Trace);
    // The end checkpoint comes back only from a run without failures; a null pointer means the run
    // was cut short.
    ASSERT_EQ(end != nullptr, c.End);
    if (end) {
      EXPECT_EQ(end->Steps.front()->Line, 7);
    }
  }
}

// A machine with no heap bound given. What is left out of its list, such as video modes and
// critical errors, is what the cases below expect it to be skipped for.
RunnerMachine Linux() {
  return {"linux",
          {Feature::Signals, Feature::Resize, Feature::ScreenSizes, Feature::TerminalBytes,
           Feature::Stderr, Feature::TerminalModes, Feature::LongNames, Feature::StandardInput,
           Feature::Subfolders}};
}
// A machine with a heap of 600 bytes, small enough that a fixture of thirty short lines no longer
// fits. Signals, screen sizes, terminal bytes and long names are left out so that scenarios
// needing them are refused.
RunnerMachine Dos() {
  return {"dosbox",
          {Feature::Attributes, Feature::VideoModes, Feature::HeapFiles, Feature::StandardInput,
           Feature::Subfolders},
          600,
          4};
}

TEST(VerdictTest, AScenarioAppliesWhereItsMachineHasWhatItNeeds) {
  // WhyNot looks only at lines that count on the machine: "linux send" gives dosbox no reason to
  // skip, a plain "send" does. In the same way "freedos ctrl-c-key" runs on both machines, while
  // the bare form is refused on both.
  struct Case {
    const char* Lines;
    const char* OnLinux;  // why not, or "" for it runs
    const char* OnDos;
  } cases[] = {
      {"type \"F\" Enter", "", ""},
      {"only dos", "only dos", ""},
      {"only dosbox", "only dosbox", ""},
      {"only freedos", "only freedos", "only freedos"},
      {"signal TERM", "", "no signals"},
      {"exit signal TERM", "", "no signals"},
      {"size 30 100", "", "no screen sizes"},
      {"file \"LONGER-NAME.TXT\" \"\"", "", "no file names beyond 8.3"},
      {"dos mode 0x13", "", ""},
      {"mode 0x13", "no video modes", ""},
      {"linux send \"x\"", "", ""},
      {"send \"x\"", "", "no terminal bytes"},
      {"type \"F\"\n  dos attributes 0x07", "", ""},
      // The anchor, thirty lines of 20 bytes and the inserted line need
      // 4 + 30 * 25 + 53 bytes of nodes: too many for a heap of 600, unless
      // the scenario is written for the machine.
      {"file \"F\" repeat 30 \"12345678901234567890\\r\\n\"", "",
       "its lines need more than the heap's 600 bytes"},
      {"only dos\n  file \"F\" repeat 30 \"12345678901234567890\\r\\n\"", "only dos", ""},
      // What only FreeDOS makes of the program's DOS.
      {"block 200", "no memory blocks of its own", "no memory blocks of its own"},
      {"start-sp 0xFFFE", "no memory blocks of its own", "no memory blocks of its own"},
      {"dos-version 3.10", "no other DOS versions", "no other DOS versions"},
      {"fail-not-allowed", "no critical errors", "no critical errors"},
      {"critical-errors 1", "no critical errors", "no critical errors"},
      {"ctrl-c-key", "no Ctrl-C apart from the break key", "no Ctrl-C apart from the break key"},
      {"freedos ctrl-c-key", "", ""},
      {"console-at-end", "no console marked at the end of its input",
       "no console marked at the end of its input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    // The case's lines are wrapped into a whole scenario, so a case can hold several lines if it
    // brings its own line breaks and indents.
    Scenario s = ReadOne(std::string("scenario a\n  ") + c.Lines + "\nend\n");
    EXPECT_EQ(WhyNot(s, Linux()), c.OnLinux);
    EXPECT_EQ(WhyNot(s, Dos()), c.OnDos);
  }
}

// A machine with no process and file system of its own (the web page): no
// standard input but the keyboard, no folders in its folder.
TEST(VerdictTest, AMachineWithoutStandardInputOrSubfoldersSkipsWhatNeedsThem) {
  // The empty feature list means that each need has to be refused for its own reason. It is the
  // file inside a folder that counts as such a need: "dir" alone still runs.
  RunnerMachine page{"web", {}};
  struct Case {
    const char* Lines;
    const char* OnPage;
  } cases[] = {
      {"file \"F\" \"x\\r\\n\"\n  stdin file \"F\"", "no standard input besides the keyboard"},
      {"stdin null", "no standard input besides the keyboard"},
      {"file \"F\" \"x\\r\\n\"\n  stdin pipe \"F\"", "no standard input besides the keyboard"},
      {"stdin tty", ""},
      {"dir \"sub\"\n  file \"sub/F\" \"\"", "no files in subfolders"},
      {"dir \"sub\"", ""},
      {"only linux web", ""},
      {"only linux", "only linux"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    Scenario s = ReadOne(std::string("scenario a\n  ") + c.Lines + "\nend\n");
    EXPECT_EQ(WhyNot(s, page), c.OnPage);
    // The same scenarios run on the Linux machine, which shows that the reason lies in the page's
    // missing features and not in the table.
    EXPECT_EQ(WhyNot(s, Linux()), "");
  }
}

// A build whose heap is its segment's alone: the heap bounds the scenarios
// written for DOS as well, but for those that expect memory to run out.
TEST(VerdictTest, AHeapThatBindsAllSkipsWhatWouldNotFitButRunningOut) {
  RunnerMachine segment = Dos();
  // With this set, "only dos" no longer lifts the heap's bound as it does in the cases further up.
  segment.HeapBindsAll = true;
  // Thirty lines need 4 + 30 * 25 + 53 = 807 bytes and do not fit in 600; three need 4 + 75 + 53 =
  // 132 and do. The "exit 1" line marks a scenario that expects memory to run out, so the bound
  // must not skip it.
  struct Case {
    const char* Lines;
    const char* Why;
  } cases[] = {
      {"only dos\n  file \"F\" repeat 30 \"12345678901234567890\\r\\n\"",
       "its lines need more than the heap's 600 bytes"},
      {"only dos\n  file \"F\" repeat 30 \"12345678901234567890\\r\\n\"\n  exit 1", ""},
      {"only dos\n  file \"F\" repeat 3 \"12345678901234567890\\r\\n\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    Scenario s = ReadOne(std::string("scenario a\n  ") + c.Lines + "\nend\n");
    EXPECT_EQ(WhyNot(s, segment), c.Why);
  }
}

TEST(VerdictTest, AKnownFaultFailsOnceItPasses) {
  // The run is judged as freedos, so a mark for dos applies to it and a mark for linux changes
  // nothing. Where a mark applies, a passing run is a failure: this forces the mark to be taken
  // out once the fault is gone.
  struct Case {
    const char* Mark;  // the scenario's known-fault line
    bool Fails;        // whether the run failed
    Verdict Expected;
  } cases[] = {
      {"", false, Verdict::Pass},
      {"", true, Verdict::Fail},
      {"known-fault \"x\"", true, Verdict::KnownFault},
      {"known-fault \"x\"", false, Verdict::Fail},
      {"known-fault dos \"x\"", true, Verdict::KnownFault},
      {"known-fault dos \"x\"", false, Verdict::Fail},
      {"known-fault linux \"x\"", true, Verdict::Fail},
      {"known-fault linux \"x\"", false, Verdict::Pass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Mark) + (c.Fails ? ", failing" : ", passing"));
    Scenario s = ReadOne(std::string("scenario a\n  ") + c.Mark + "\nend\n");
    // A fresh tally for each case, so that the code from Finish reflects this one verdict.
    Tally tally("freedos");
    testing::internal::CaptureStdout();
    Verdict verdict =
        tally.Judge(s, c.Fails ? std::vector<std::string>{"wrong"} : std::vector<std::string>{});
    // Finish prints the totals, so it has to run before the captured output is fetched.
    int code = tally.Finish();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(verdict, c.Expected) << out;
    // A known fault leaves the exit code at 0; only the verdict Fail makes it 1.
    EXPECT_EQ(code, c.Expected == Verdict::Fail ? 1 : 0) << out;
  }
}

TEST(VerdictTest, ANameInTheTallyShowsItsVerdict) {
  Scenario s = ReadOne("scenario first-name\nend\n");
  Tally tally("linux");
  testing::internal::CaptureStdout();
  tally.Judge(s, std::vector<std::string>{});
  tally.Skip(s, "no signals");
  // The time is an optional last argument: the run judged without one prints no seconds, and 0.5
  // prints as "(0.50 s)".
  tally.Judge(s, std::vector<std::string>{"row 2 differs"}, 0.5);
  EXPECT_EQ(tally.Finish(), 1);
  std::string out = testing::internal::GetCapturedStdout();
  // Each piece is searched for on its own, so their order is not checked. The FAIL line is cut off
  // after the bracket, which leaves the rest of it free to change.
  for (const char* line :
       {"PASS first-name\n", "SKIP first-name (no signals)\n", "FAIL first-name (0.50 s)  [",
        "    row 2 differs\n", "1 passed, 1 failed, 0 known faults, 1 skipped\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// A PC screen of 3 rows of 4 cells, white on blue but one cell.
Shot SmallScreen() {
  // A cell holds the attribute in its high byte and the character in its low byte. The literal
  // below is split after \x01 because the c that follows is a hex digit and would be drawn into
  // the escape.
  std::uint16_t cells[12];
  const char* text =
      "ab  "
      "\x01"
      "c  "
      " d\xB0 ";
  // The character goes through uint8_t first: where char is signed, \xB0 is negative, and its sign
  // bits would overwrite the attribute 1F in the high byte.
  for (int i = 0; i < 12; ++i)
    cells[i] = static_cast<std::uint16_t>(0x1F00 | static_cast<std::uint8_t>(text[i]));
  // Index 9 is 2 * 4 + 1, so row 3, column 2 when counted from 1. It is the one cell that the
  // attributes case has to find.
  cells[9] = 0x4E00 | 'd';
  // The cursor is passed counting from 0, as 2 and 1, and is reported counting from 1, as "3 2" in
  // the cursor cases below.
  return PcTextShot(cells, 3, 4, 2, 1, 3);
}

TEST(ChecksTest, APcScreenShowsItsGlyphsAndAttributes) {
  Shot shot = SmallScreen();
  // Blanks at the end of a row are dropped, and the bytes 0x01 and 0xB0 come out as the glyphs
  // that code page 437 shows for them, in UTF-8.
  EXPECT_EQ(shot.Rows, (std::vector<std::string>{"ab",
                                                 "\xe2\x98\xba"
                                                 "c",
                                                 " d\xe2\x96\x91"}));
  EXPECT_EQ(shot.Attributes.size(), 12u);
  EXPECT_EQ(shot.Attributes[9], 0x4E);
}

TEST(ChecksTest, EachScreenExpectationHoldsOrSaysWhy) {
  // A screen block speaks for the rows it does not list too: with only "ab" given, row 2 is
  // expected to be blank and fails. Blanks at the end of an expected row do not count, but "row 1
  // |a" must match the whole row. The text "bc" is nowhere although b ends one row and c ends the
  // next, as rows are searched singly.
  struct Case {
    const char* Lines;
    const char* Failure;  // a part of the failure, or "" for none
  } cases[] = {
      {"screen\n    |ab\n    \"\\u{263A}c\"\n    \" d\\u{2591}\"\n  end", ""},
      {"screen\n    |ab\n  end", "row 2: expected |\n"},
      {"screen from 3\n    \" d\\u{2591}   \"\n  end", ""},
      {"row 1 |ab", ""},
      {"row 1 |a", "row 1: expected |a\n"},
      {"row 4 |x", "(no such row)"},
      {"row 3 ends \"d\\u{2591}\"", ""},
      {"row 1 ends |a", "row 1 does not end with |a"},
      {"nowhere |bc", ""},
      {"nowhere |d", "row 3 holds |d"},
      {"cursor 3 2", ""},
      {"cursor 1 1", "cursor at 3 2, expected 1 1"},
      {"final-mode 3", ""},
      {"final-mode 7", "video mode 3, expected 7"},
      {"attributes 0x1F", "1 cells not in attribute 1Fh, the first at row 3 column 2 in 4Eh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    Scenario s = ReadOne(std::string("scenario a\n  ") + c.Lines + "\nend\n");
    ASSERT_EQ(s.Steps.size(), 1u);
    // The failures are given the table's path, which becomes the start of each message; the prefix
    // is checked below.
    Failures failures{s.File, {}, {}};
    Expect(s.Steps[0], SmallScreen(), failures);
    if (*c.Failure == '\0') {
      // The message is built only when the expectation fails, so List[0] is not reached while the
      // list is empty.
      EXPECT_TRUE(failures.empty()) << failures.List[0];
    } else {
      ASSERT_EQ(failures.List.size(), 1u);
      EXPECT_NE(failures.List[0].find(c.Failure), std::string::npos) << failures.List[0];
      // Searching backwards from position 0 can match only at the start, so this demands the
      // prefix there. The line is 2 even for a screen block of several lines, because a step
      // carries the line on which it begins.
      EXPECT_EQ(failures.List[0].rfind(s.File + ":2: ", 0), 0u) << failures.List[0];
    }
  }
}

TEST(ChecksTest, TheEndingIsTheOneExpected) {
  // Ended is filled by position: exit code, signal, a flag left false here, bells, critical
  // errors. A program killed by a signal has the exit code -1, and -1 as a count means that the
  // machine cannot tell. With no exit line, exit code 0 is still demanded, as the first two cases
  // show.
  struct Case {
    const char* Lines;
    Ending Ended;
    const char* Failure;
  } cases[] = {
      {"", {0}, ""},
      {"", {1}, "expected exit code 0, the program ended with exit code 1"},
      {"exit 255", {255}, ""},
      {"exit 0", {-1, SIGTERM}, "expected exit code 0, the program ended with killed by SIGTERM"},
      {"exit signal HUP", {-1, SIGHUP}, ""},
      {"exit signal HUP", {0}, "expected the program to end by SIGHUP, it ended with exit code 0"},
      {"bells 2", {0, 0, false, 2}, ""},
      {"bells 2", {0, 0, false, 1}, "the bell rang 1 times, expected 2"},
      // A machine that cannot hear the bell checks the rest.
      {"bells 2", {0, 0, false, -1}, ""},
      {"bells 2", {1, 0, false, -1}, "expected exit code 0, the program ended with exit code 1"},
      {"critical-errors 1", {0, 0, false, -1, 1}, ""},
      // Nor one that does not count the critical errors.
      {"critical-errors 1", {0, 0, false, -1, -1}, ""},
      {"critical-errors 1",
       {1, 0, false, -1, -1},
       "expected exit code 0, the program ended with exit code 1"},
      {"critical-errors 1",
       {0, 0, false, -1, 0},
       "0 critical errors reached the program, expected 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    Failures failures;
    ExpectEnding(ReadOne(std::string("scenario a\n  ") + c.Lines + "\nend\n"), c.Ended, failures);
    EXPECT_EQ(failures.empty() ? "" : failures.List[0], c.Failure);
  }
}

// What the runner tells of the bells and critical errors is judged; what it
// names as beyond its machine is shown as not checked; what it leaves out
// in silence is its fault.
TEST(ChecksTest, TheJudgeOfTheEndTakesWhatIsToldAndNamesWhatIsNot) {
  // Told and Beyond are the two ways for a runner to answer. With neither, silence is a failure
  // only if the scenario asks for that count, which is why the last case, with no lines, passes.
  struct Case {
    const char* Lines;
    std::optional<int> Told;  // the count the runner tells
    bool Beyond;              // or names as beyond its machine
    const char* Failure;
    const char* Unchecked;
  } cases[] = {
      {"bells 2", 2, false, "", ""},
      {"bells 2", 1, false, "the bell rang 1 times, expected 2", ""},
      {"bells 2", std::nullopt, true, "", "the bells (deaf)"},
      {"bells 2", std::nullopt, false, "runner: it tells nothing of the bells", ""},
      {"critical-errors 1", 1, false, "", ""},
      {"critical-errors 1", 0, false, "0 critical errors reached the program, expected 1", ""},
      {"critical-errors 1", std::nullopt, true, "", "the critical errors (deaf)"},
      {"critical-errors 1", std::nullopt, false, "runner: it tells nothing of the critical errors",
       ""},
      {"", std::nullopt, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Lines) + " " + (c.Told ? std::to_string(*c.Told) : "-"));
    Scenario s = ReadOne(std::string("scenario a\n  ") + c.Lines + "\nend\n");
    bool bells = std::string(c.Lines).rfind("bells", 0) == 0;
    RunEnd end;
    end.How = RunEnd::Ended;
    end.Exit = {0};
    // There is no folder to look at in this test, so the fixtures are named as beyond the machine.
    // That puts "the fixtures (none)" at the end of the unchecked list in each case.
    end.Beyond[EndPart::Fixtures] = "none";
    (bells ? end.Bells : end.CriticalErrors) = c.Told;
    if (c.Beyond) end.Beyond[bells ? EndPart::Bells : EndPart::CriticalErrors] = "deaf";
    Failures failures;
    JudgeEnd(s, {}, nullptr, MadeFixtures{}, end, failures);
    EXPECT_EQ(failures.empty() ? "" : failures.List[0], c.Failure);
    // The number of failures is checked as well, so that a second complaint cannot hide behind the
    // first.
    EXPECT_EQ(failures.List.size(), *c.Failure ? 1u : 0u);
    std::vector<std::string> unchecked;
    if (*c.Unchecked) unchecked.push_back(c.Unchecked);
    unchecked.push_back("the fixtures (none)");
    EXPECT_EQ(failures.Unchecked, unchecked);
  }
}

TEST(ChecksTest, TheModelTakesTheTypedEntriesOrTheListingLine) {
  const char* letter = "  file \"L.TXT\" \"one\\r\\ntwo\\r\\nthree\\r\\n\"\n";
  std::vector<Line> lines = ModelLoad({'o', 'n', 'e', '\r', 't', 'h', 'r', 'e', 'e', '\r'});
  ModelInsert(lines, 2);
  ModelScreen model = ModelListing(lines, 25, 80);
  Shot right;
  right.Rows = model.Rows;
  right.CursorRow = model.CursorRow;
  right.CursorColumn = model.CursorColumn;
  Shot wrong = right;
  wrong.Rows[2] = "four";
  // The "model" line takes the file name, the line to delete and the line to insert from the typed
  // entries, so it needs three of them, without editing keys such as Backspace. The "listing" line
  // names all three itself, so the entry "x" does not disturb it.
  struct Case {
    std::string Lines;
    const Shot& Screen;
    const char* Failure;
  } cases[] = {
      {"type \"L.TXT\" Enter \"2\" Enter \"2\" Enter\n  model", right, ""},
      {"type \"L.TXT\" Enter \"2\" Enter \"2\" Enter\n  model", wrong, "row 3: expected |three"},
      {"type \"L.TXT\" Enter \"2\" Enter\n  model", right, "needs three typed entries"},
      {"type \"L.TXT\" Enter \"2\" Backspace \"2\" Enter \"2\" Enter\n  model", right,
       "typed plainly"},
      {"type \"L.TXT\" Enter \"x\" Enter \"2\" Enter\n  listing \"L.TXT\" 2 2", right, ""},
      {"listing \"M.TXT\" 2 2", right, "no fixture \"M.TXT\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    Scenario s = ReadOne(std::string("scenario a\n") + letter + "  " + c.Lines + "\nend\n");
    // The fixtures and their bytes are put together in memory; no file is made, since
    // ExpectListing works from these bytes.
    MadeFixtures made{s.Fixtures, {FixtureBytes(s.Fixtures[0])}, {}};
    Failures failures;
    ExpectListing(s, StepsOn(s, "linux"), made, c.Screen, failures);
    std::string first = failures.empty() ? "" : failures.List[0];
    if (*c.Failure == '\0')
      EXPECT_EQ(first, "");
    else
      EXPECT_NE(first.find(c.Failure), std::string::npos) << first;
  }
}

TEST(ChecksTest, FixturesStayAsTheyWereAndNothingIsAdded) {
  namespace fs = std::filesystem;
  std::string dir = ::testing::TempDir() + "/fixtures-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  Scenario s = ReadOne(
      "scenario a\n  file \"SUB/NOTE.TXT\" \"a note\"\n  file \"F.TXT\" \"f\"\n  dir \"D\"\nend\n");
  // MakeFixtures also makes the folder SUB, for which the table has no line of its own.
  MadeFixtures made = MakeFixtures(dir, s.Fixtures);
  // Each call looks at the folder afresh with a new list, so the calls below show the state at
  // that moment. With fold set, names that differ only in case count as the same.
  auto failures = [&](bool fold) {
    Failures found;
    ExpectFixtures(dir, made, fold, found);
    std::string all;
    for (const std::string& failure : found.List) all += failure + "; ";
    return all;
  };
  EXPECT_EQ(failures(false), "");
  // This relies on a file system that tells case apart, where f.txt is a second file beside F.TXT.
  std::ofstream(dir + "/f.txt") << "new";
  EXPECT_EQ(failures(false), "the run left a new file \"f.txt\"; ");
  EXPECT_EQ(failures(true), "") << "a machine whose names have no case shows F.TXT";
  std::ofstream(dir + "/SUB/NOTE.TXT") << "changed";
  fs::remove(dir + "/D");
  // The failures come in the order of the fixtures in the table. The file f.txt is still there,
  // but folding its name keeps it out of the list.
  EXPECT_EQ(failures(true), "fixture \"SUB/NOTE.TXT\" changed; fixture \"D\" is gone; ");
  fs::remove_all(dir);
}

TEST(ModelTest, LoadsLinesByTheLineRules) {
  // A carriage return ends a line and takes one line feed after it along; a line feed elsewhere
  // stays in the text, so "a\nb\n" is a single line. The byte 0x1A ends the input, so y is lost.
  // Of 300 characters 255 are kept, and the rest up to the return is dropped and does not start a
  // new line.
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
  // The zero byte shows as a blank. The other control bytes tried here have glyphs of their own,
  // so they must not be passed on as control characters.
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
  // Deletion comes first, so the insert counts in the shortened list: {2, 1} turns abc into ac and
  // then Tac. A delete outside the list is ignored, while an insert bends to the nearest end: -5
  // becomes the first place, 99999 the one after the last line. The value 65538 would be 2 if cut
  // to 16 bits, so b still being there shows that it is not cut.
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
    // Reading line[0] needs lines that are not empty: the three start with one letter each, and
    // the inserted line starts with T.
    for (auto& line : l) firsts += static_cast<char>(line[0]);
    EXPECT_EQ(firsts, c.Firsts) << c.Delete << " " << c.Insert;
  }
}

}  // namespace
