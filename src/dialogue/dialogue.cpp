#include "dialogue/dialogue.h"

#include <cstdint>

#include "console/console.h"
#include "list/line_list.h"

namespace {

constexpr LineText InsertText = MakeLineText("This string to be inserted before line specified");

// The name typed, and then, once it has opened, each line as it loads: the
// name is not needed once the file is open.
LineText FileName;
LineText& LineBuffer = FileName;
TextStream File;

// Asks one question on its own row, the answer typed after the prompt.
template <std::size_t N>
std::int32_t Ask(const char (&prompt)[N]) {
  WriteLineEnd();
  WriteText(prompt);
  ClearToEndOfLine();
  return ReadNumber(Keyboard);
}

bool IsLineNumber(std::int32_t n) { return n >= INT16_MIN && n <= INT16_MAX; }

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
    ReadTextLine(File, LineBuffer);
    AppendLine(LineBuffer);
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
  if (IsLineNumber(n)) DeleteLine(static_cast<LineNumber>(n));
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
