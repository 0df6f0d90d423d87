/*
 * Exercises the linked list that holds the text, through loading, showing, inserting and deleting
 * by line number. The machine records each block obtained and given back, so the tests check the
 * storage sizes along with the order of the lines. The list starts at an anchor node that carries
 * no text, and List.Previous is left at the tail after a load.
 */
#include <algorithm>
#include <cstdint>

#include "core_test.h"

namespace {

using Texts = std::vector<std::string>;
const std::string New = "NEW";

class LineListTest : public CoreTest {};

// A line's node is the link, one length byte and the text: "abc" takes 4 bytes beyond the link and
// an empty line takes 1. The anchor is obtained first and has no length byte.
TEST_F(LineListTest, NodesAreSizedToTheirTextAndTheAnchorIsTheLinkAlone) {
  Load({"abc", "", std::string(255, 'x')});
  EXPECT_EQ(Lines(), (Texts{"abc", "", std::string(255, 'x')}));
  EXPECT_EQ(Machine.Obtained,
            (std::vector<std::size_t>{sizeof(LineNode), sizeof(LineNode) + 4, sizeof(LineNode) + 1,
                                      sizeof(LineNode) + 256}));
  EXPECT_EQ(sizeof(LineNode), sizeof(void*));
  EXPECT_EQ(List.Previous, NextNode(NextNode(NextNode(List.Anchor))));  // the tail
}

TEST_F(LineListTest, ShowListWritesEveryByteInOrderAndEndsBelowTheLastLine) {
  Load({"one", "", std::string("t\x01w\x7fo", 5)});
  // Leftover text well below the three lines shows whether ShowList clears the screen before it
  // writes.
  Machine.Cells[10] = std::string(80, '#');
  ShowList();
  EXPECT_EQ(Machine.Screen(), (Texts{"one", "", std::string("t\x01w\x7fo", 5)}));
  EXPECT_EQ(CursorAt().Row, 3);
  EXPECT_EQ(CursorAt().Column, 0);
}

TEST_F(LineListTest, ShowListOfAnEmptyListClearsAndWritesNothing) {
  Load({});
  Machine.Cells[0] = "old";
  ShowList();
  EXPECT_TRUE(Machine.Screen().empty());
  EXPECT_EQ(CursorAt().Row, 0);
}

struct EditCase {
  const char* Name;
  Texts Before;
  int Number;
  Texts AfterDelete;
  Texts AfterInsert;
};

// Numbers outside the list are legal. With three lines, -4 and 4 both delete nothing, but an
// insert at -4 goes to the front and one at 4 to the end.
const EditCase EditCases[] = {
    {"below one", {"a", "b", "c"}, -4, {"a", "b", "c"}, {"NEW", "a", "b", "c"}},
    {"zero", {"a", "b", "c"}, 0, {"a", "b", "c"}, {"NEW", "a", "b", "c"}},
    {"most negative", {"a", "b", "c"}, INT16_MIN, {"a", "b", "c"}, {"NEW", "a", "b", "c"}},
    {"first", {"a", "b", "c"}, 1, {"b", "c"}, {"NEW", "a", "b", "c"}},
    {"inside", {"a", "b", "c"}, 2, {"a", "c"}, {"a", "NEW", "b", "c"}},
    {"last", {"a", "b", "c"}, 3, {"a", "b"}, {"a", "b", "NEW", "c"}},
    {"one past", {"a", "b", "c"}, 4, {"a", "b", "c"}, {"a", "b", "c", "NEW"}},
    {"far past", {"a", "b", "c"}, INT16_MAX, {"a", "b", "c"}, {"a", "b", "c", "NEW"}},
    {"empty, one", {}, 1, {}, {"NEW"}},
    {"empty, zero", {}, 0, {}, {"NEW"}},
    {"empty, far", {}, 99, {}, {"NEW"}},
    {"single, one", {"a"}, 1, {}, {"NEW", "a"}},
    {"single, two", {"a"}, 2, {"a"}, {"a", "NEW"}},
};

TEST_F(LineListTest, EditTable) {
  for (const EditCase& edit : EditCases) {
    SCOPED_TRACE(edit.Name);
    SetUp();
    Load(edit.Before);
    DeleteLine(static_cast<LineNumber>(edit.Number));
    EXPECT_EQ(Lines(), edit.AfterDelete);
    bool removed = edit.AfterDelete.size() < edit.Before.size();
    // The 2 is the length byte plus one character, so a row added to the table must delete a
    // one-character line.
    EXPECT_EQ(Machine.GivenBack, removed ? std::vector<std::size_t>{sizeof(LineNode) + 2}
                                         : std::vector<std::size_t>{});

    // The insert starts again from Before, not from what the delete left.
    SetUp();
    Load(edit.Before);
    InsertLine(static_cast<LineNumber>(edit.Number), Text(New));
    EXPECT_EQ(Lines(), edit.AfterInsert);
    EXPECT_EQ(Machine.Obtained.back(), sizeof(LineNode) + 1 + New.size());
  }
}

// Deleting the tail must set the link of the line before it to null; otherwise the append, which
// walks to the end of the chain, would follow a node already given back.
TEST_F(LineListTest, DeletingTheLastLineEndsTheChainSoAnAppendFollowsIt) {
  Load({"a", "b", "c"});
  DeleteLine(3);
  EXPECT_EQ(NextNode(NextNode(NextNode(List.Anchor))), nullptr);
  InsertLine(3 + 5, Text(New));
  EXPECT_EQ(Lines(), (Texts{"a", "b", "NEW"}));
}

TEST_F(LineListTest, InsertingWhereALineWasDeletedPutsItInItsPlace) {
  Load({"a", "b", "c", "d"});
  DeleteLine(3);
  InsertLine(3, Text(New));
  EXPECT_EQ(Lines(), (Texts{"a", "b", "NEW", "d"}));
}

TEST_F(LineListTest, StorageGivenBackMatchesWhatWasObtainedForEveryNode) {
  Load({"", "12345", std::string(255, 'z')});
  InsertLine(2, Text("inserted"));
  for (int i = 0; i < 4; ++i) DeleteLine(1);
  EXPECT_TRUE(Lines().empty());
  // Every node but the anchor went back with exactly its size.
  EXPECT_EQ(Machine.LiveBlocks.size(), 1u);
  EXPECT_EQ(Machine.LiveBlocks.begin()->second, sizeof(LineNode));
  // The anchor's block is skipped, as it stays live. Both lists are sorted because "inserted" was
  // obtained last but is deleted second.
  std::vector<std::size_t> obtained(Machine.Obtained.begin() + 1, Machine.Obtained.end());
  std::sort(obtained.begin(), obtained.end());
  std::vector<std::size_t> given = Machine.GivenBack;
  std::sort(given.begin(), given.end());
  EXPECT_EQ(given, obtained);
}

TEST_F(LineListTest, InsertLastLineAppendsHoweverLongTheList) {
  Load({"a", "b"});
  InsertLastLine(Text(New));
  EXPECT_EQ(Lines(), (Texts{"a", "b", "NEW"}));
}

TEST_F(LineListTest, RunningOutOfMemoryEndsTheRunWithAMessage) {
  Load({"a"});
  // With the limit at what is already in use, the next request fails. The list must still read "a"
  // afterwards, so the node has to be obtained before any link changes.
  Machine.MemoryLimit = Machine.Live;
  try {
    InsertLine(1, Text(New));
    FAIL() << "the run went on";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.Code, 1);
  }
  EXPECT_EQ(Machine.Row(0), "Not enough memory");
  EXPECT_EQ(Lines(), (Texts{"a"}));
}

}  // namespace
