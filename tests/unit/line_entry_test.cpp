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
    SetUp();
    for (int key : c.Keys) Machine.Keys.push_back(key);
    Machine.Keys.push_back(Enter);
    EXPECT_EQ(Entry(), c.Entry);
    EXPECT_EQ(Machine.Row(0), c.Shown);
    EXPECT_EQ(CursorAt().Row, 1) << "Enter echoes a line end";
    EXPECT_EQ(CursorAt().Column, 0);
  }
}

TEST_F(LineEntryTest, The127thCharacterIsIgnored) {
  Machine.Type(std::string(127, 'k') + "\r");
  EXPECT_EQ(Entry(), std::string(126, 'k'));
  EXPECT_EQ(Machine.Row(0), std::string(80, 'k'));
  EXPECT_EQ(Machine.Row(1), std::string(46, 'k'));
}

TEST_F(LineEntryTest, CtrlDAndCtrlFRecallThePreviousEntry) {
  Machine.Type("hello\r");
  Entry();
  Keys({CtrlD, CtrlD, 'X', CtrlF, Enter});
  EXPECT_EQ(Entry(), "heXlo");
  Keys({CtrlF, CtrlD, Enter});
  EXPECT_EQ(Entry(), "heXlo");
  Keys({'a', 'b', 'c', 'd', 'e', 'f', CtrlD, CtrlF, Enter});
  EXPECT_EQ(Entry(), "abcdef");
}

TEST_F(LineEntryTest, ErasingCrossesBackOverAWrappedRow) {
  Machine.Type(std::string(81, 'w'));
  Keys({Backspace, Backspace});
  EXPECT_THROW(Entry(), KeysRanOut);
  EXPECT_EQ(Machine.Row(0), std::string(79, 'w'));
  EXPECT_EQ(Machine.Row(1), "");
  EXPECT_EQ(Machine.CursorRow, 0);
  EXPECT_EQ(Machine.CursorColumn, 79);
}

TEST_F(LineEntryTest, EscErasesEverythingTyped) {
  WriteText("Name: ");
  Machine.Type(std::string(100, 'q'));
  Keys({Esc});
  EXPECT_THROW(Entry(), KeysRanOut);
  EXPECT_EQ(Machine.Screen(), std::vector<std::string>{"Name:"});
  EXPECT_EQ(Machine.CursorColumn, 6);
}

}  // namespace
