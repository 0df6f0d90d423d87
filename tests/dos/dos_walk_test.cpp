// The walk every DOS runner takes a scenario by, on the host: what is done
// at each key wait, whatever the machine.
#include "dos_walk.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "table_for_test.h"

namespace {

// The events as text: "[N]" a checkpoint, a key by its name, "!" for the
// break key and "^" before one pressed at once.
std::string Walked(const DosWalk& walk) {
  std::string text;
  for (const DosWalk::Event& event : walk.Events) {
    if (!text.empty()) text += ' ';
    if (event.Checkpoint >= 0) {
      text += "[" + std::to_string(event.Checkpoint) + "]";
      continue;
    }
    if (event.Now) text += '^';
    text += event.Break ? "!" : KeyText(*event.Press);
  }
  return text;
}

TEST(DosWalkTest, EachKeyAtAWaitAndEachCheckpointWhereItFalls) {
  struct Case {
    const char* Steps;
    const char* Events;
    int End;  // the checkpoint taken once the program has ended, or -1
  } cases[] = {
      // A checkpoint before any key, one between keys, one at the end.
      {"row 1 |a\n type \"ab\"\n wait idle\n cursor 1 1\n type Enter\n exit 0\n row 2 |b\n",
       "[0] a b [1] Enter", 2},
      // A pause and a wait idle press nothing; with no expectation after the
      // last key there is no checkpoint at the end.
      {"type \"x\" Pause Enter\n wait idle\n type Esc\n", "x Enter Esc", -1},
      // The first key of `type now` goes at once after what came before,
      // the break key among them.
      {"type \"1\"\n type now Ctrl-C \"2\"\n", "1 ^! 2", -1},
      // ... but the first of all waits for the first wait all the same.
      {"type now Ctrl-C\n row 1 |x\n", "!", 0},
      // Steps that count on another platform are not walked.
      {"linux type \"x\"\n dos type \"y\"\n", "y", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Steps);
    const Scenario s = ReadOne(std::string("scenario a\n ") + c.Steps + "end\n");
    const DosWalk walk = WalkOf(StepsOn(s, "dosbox"));
    EXPECT_EQ(Walked(walk), c.Events);
    EXPECT_EQ(walk.EndCheckpoint, c.End);
  }
}

TEST(DosWalkTest, AStepNoKeyboardTakesIsRefusedWithItsLine) {
  const Scenario s = ReadOne("scenario a\n type \"x\"\n signal TERM\nend\n");
  try {
    WalkOf(StepsOn(s, "dosbox"));
    ADD_FAILURE() << "a signal was walked";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
  }
}

}  // namespace
