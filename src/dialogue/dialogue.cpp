#include "dialogue/dialogue.h"

#include <cstdint>

#include "console/console.h"
#include "list/line_list.h"

namespace {

constexpr LineText InsertText = MakeLineText("This string to be inserted before line specified");

// The name typed. Once the file has opened the name is not needed, and its
// buffer takes each line as it loads: one buffer of 256 bytes, not two.
LineText FileName;
TextStream File;

// Asks one question on its own row, the answer typed after the prompt.
template <std::size_t N>
std::int32_t Ask(const char (&prompt)[N]) {
  WriteLineEnd();
  WriteText(prompt);
  ClearToEndOfLine();
  return ReadNumber(Keyboard);
}

// True when n fits a line number's 16 bits; it may still name no line.
bool FitsLineNumber(std::int32_t n) { return n >= INT16_MIN && n <= INT16_MAX; }

// Asks for the file name and loads the file into the list; false when it
// does not open. A function of its own, where the benchmarks count the load.
[[gnu::noinline]] bool LoadFile() {
  ClearScreen();
  WriteText("Enter File Name: ");
  ReadTextLine(Keyboard, FileName);
  OpenTextFile(File, FileName);
  if (TakeStatus() != Status::Ok) return false;
  StartList();
  while (!AtEndOfText(File)) {
    ReadTextLine(File, FileName);
    AppendLine(FileName);
  }
  CloseTextFile(File);
  return true;
}

// Asks for a line to delete and a line to insert before, showing the list
// after each change.
void EditDialogs() {
  // A number outside 16 bits names no line: it is not wrapped onto one. The
  // deletion ignores it; the insertion bends it to the nearer end.
  std::int32_t n = Ask("Enter line number to delete: ");
  if (FitsLineNumber(n)) DeleteLine(static_cast<LineNumber>(n));
  ShowList();
  n = Ask("Insert string before what line? ");
  if (n > INT16_MAX)
    InsertLastLine(InsertText);
  else
    InsertLine(static_cast<LineNumber>(n < INT16_MIN ? INT16_MIN : n), InsertText);
  ShowList();
}

}  // namespace

void RunDialogue() {
  StartConsole();
  if (LoadFile()) {
    ShowList();
    EditDialogs();
  } else {
    WriteText(FileName);
    WriteText(" NOT FOUND");
    WriteLineEnd();
  }
  EndRun(0);
}
