/*
 * Plays whole dialogues through Run(): a test names files, scripts the keys, then compares the
 * screen, the cursor or the exit code. A script that answers everything ends with a code; one that
 * stops short leaves by KeysRanOut, with the screen standing at the open question. A test that
 * plays more than one dialogue calls SetUp again itself, and files and keys must be set after that
 * call because it wipes them.
 */
#include "core_test.h"

namespace {

using Rows = std::vector<std::string>;
const std::string Fixed = "This string to be inserted before line specified";
const std::string Letter = "Dear Sir,\r\nThank you.\r\nYours\r\n";

class DialogueTest : public CoreTest {};

TEST_F(DialogueTest, TheTypicalRun) {
  Machine.Files["LETTER.TXT"] = Letter;
  // The second answer counts lines after the deletion: 2 takes out "Thank you.", then 1 puts the
  // fixed string before "Dear Sir,".
  Machine.Type("LETTER.TXT\r2\r1\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Machine.Screen(), (Rows{Fixed, "Dear Sir,", "Yours"}));
  EXPECT_EQ(Machine.CursorRow, 3);
  EXPECT_EQ(Machine.CursorColumn, 0);
  EXPECT_EQ(Machine.OpenFiles, 0);
  EXPECT_EQ(Machine.Files["LETTER.TXT"], Letter);
}

TEST_F(DialogueTest, EachQuestionStandsBelowItsListing) {
  Machine.Files["LETTER.TXT"] = Letter;
  Machine.Type("LETTER.TXT\r");
  EXPECT_THROW(Run(), KeysRanOut);
  EXPECT_EQ(Machine.Screen(),
            (Rows{"Dear Sir,", "Thank you.", "Yours", "", "Enter line number to delete:"}));
  EXPECT_EQ(Machine.CursorRow, 4);
  // The prompt's 28 characters and a blank, which Row() trims from the comparison, bring the
  // cursor to column 29.
  EXPECT_EQ(Machine.CursorColumn, 29);

  SetUp();
  Machine.Files["LETTER.TXT"] = Letter;
  Machine.Type("LETTER.TXT\r2\r");
  EXPECT_THROW(Run(), KeysRanOut);
  EXPECT_EQ(Machine.Screen(), (Rows{"Dear Sir,", "Yours", "", "Insert string before what line?"}));
  EXPECT_EQ(Machine.CursorColumn, 32);
}

TEST_F(DialogueTest, ANameThatDoesNotOpenIsReportedBelowThePrompt) {
  Machine.Type("NOFILE.TXT\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Machine.Screen(), (Rows{"Enter File Name: NOFILE.TXT", "NOFILE.TXT NOT FOUND"}));
  EXPECT_EQ(Machine.CursorRow, 2);
  EXPECT_TRUE(Machine.Obtained.empty()) << "the list is never started";
}

TEST_F(DialogueTest, AnEmptyNameReadsTheStandardInputStream) {
  Machine.StandardInput = "from\r\nstdin\r\n";
  // The first return is the empty name; 0 deletes no line, and 9 lies past the last one, so the
  // string goes to the end.
  Machine.Type("\r0\r9\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Machine.Screen(), (Rows{"from", "stdin", Fixed}));
}

struct AnswerCase {
  const char* Name;
  std::string Keys;
  Rows Final;
};

TEST_F(DialogueTest, Answers) {
  // The wide answers would show a cut to 16 bits: 65538 would become 2 and delete "b", and 40000
  // would become -25536 and insert first instead of last.
  const AnswerCase cases[] = {
      {"3 4 is 3", "3 4\r1\r", {Fixed, "a", "b"}},
      {"empty entries wait", "\r\r  \r2\r-5\r", {Fixed, "a", "c"}},
      {"not a number deletes nothing", "abc\r2\r", {"a", Fixed, "b", "c"}},
      {"65538 is not line 2", "65538\r1\r", {Fixed, "a", "b", "c"}},
      {"-40000 deletes nothing and inserts first", "-40000\r-40000\r", {Fixed, "a", "b", "c"}},
      {"far above inserts last", "0\r40000\r", {"a", "b", "c", Fixed}},
      {"hex", "$2\r$7FFF\r", {"a", "c", Fixed}},
      {"leftovers of a bad answer are dropped", "x 2\r3\r", {"a", "b", Fixed, "c"}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Machine.Files["F"] = "a\r\nb\r\nc\r\n";
    Machine.Type("F\r" + c.Keys);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Machine.Screen(), c.Final);
  }
}

TEST_F(DialogueTest, DeletingTheOnlyLineThenInserting) {
  Machine.Files["ONE"] = "only\r\n";
  Machine.Type("ONE\r1\r");
  EXPECT_THROW(Run(), KeysRanOut);
  // The emptied list shows no rows, so only the blank row stands above the question.
  EXPECT_EQ(Machine.Screen(), (Rows{"", "Insert string before what line?"}));
  Machine.Type("7\r");
  SetUp();
  Machine.Files["ONE"] = "only\r\n";
  Machine.Type("ONE\r1\r7\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Machine.Screen(), (Rows{Fixed}));
}

TEST_F(DialogueTest, TheBreakKeyAtAQuestionEndsWith255) {
  Machine.Files["F"] = "a\r\n";
  Machine.Type("F\r");
  Machine.Keys.push_back(BreakKey);
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(Machine.Screen(), (Rows{"a", "", "Enter line number to delete: ^C"}));
}

}  // namespace
