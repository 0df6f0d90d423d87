// The keyboard line entry over arbitrary key sequences on screens of every
// size, read as the dialogue reads it: a line, then numbers. Every entry holds
// at most 126 characters, none below 0x20; the screen is only ever touched
// inside its bounds; the cursor stays on the screen and an entry ends at
// column 1; the break key ends the run with 255 after "^C".
//
// Input: rows, columns, then one key a byte (0xFE: a key without a character
// code, 0xFD: the break key).
#include <memory>

#include "console/console.h"
#include "fake_machine.h"
#include "platform/Platform.h"

namespace {

void CheckCursor() {
  CursorPosition at = CursorAt();
  Check(at.Row >= 0 && at.Row < Machine.Rows && at.Column >= 0 && at.Column < Machine.Columns,
        "the cursor left the screen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Machine.Reset(1 + data[0] % 30, 1 + data[1] % 100);
  for (std::size_t i = 2; i < size; ++i)
    Machine.Keys.push_back(data[i] == 0xFE ? KeyNoCharacter : data[i] == 0xFD ? BreakKey : data[i]);
  StartConsole();
  auto line = std::make_unique<LineText>();
  try {
    for (int round = 0;; ++round) {
      if (round % 3 == 0) {
        ReadTextLine(Keyboard, *line);
        Check(line->Length <= MaxEntryLength, "an entry longer than 126 characters");
        for (std::size_t i = 0; i < line->Length; ++i)
          Check(line->Chars[i] >= 0x20, "an entry holds a control character");
        Check(CursorAt().Column == 0, "an entry did not end at column 1");
      } else {
        ReadNumber(Keyboard);
        TakeStatus();
      }
      CheckCursor();
    }
  } catch (const KeysRanOut&) {
    CheckCursor();
  } catch (const RunEnded& ended) {
    Check(ended.Code == 255, "the break key ended the run with another code");
    Check(Machine.CursorColumn == 0 && Machine.CursorRow == CursorAt().Row,
          "the break did not end on a new row");
  }
  return 0;
}
