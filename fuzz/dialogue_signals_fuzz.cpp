// The whole dialogue on the Linux screen, with resizes and continues arriving
// between any two platform calls. The core runs on the fake machine; its
// screen calls go to the fake's grid and to the real Linux screen code, whose
// output is played on a model terminal. At a resize the model terminal takes
// the new size laid out as badly as it may, and at a continue its cells are
// scrambled as the shell leaves them.
//
// Invariants:
//  - the cursor is always on the screen (the fake machine checks each call);
//  - whenever the program waits for a key with nothing left to take, the
//    terminal shows exactly what the core drew, in code page 437, with the
//    cursor where the core has it: the grid, carried over each new size by
//    the one rule (the rows that end at the core's row stay, as many as the
//    new height holds, from the top, each cut at the new width);
//  - a resize or a continue still to be taken makes the key wait return at
//    once, as the real one does, and then it is taken;
//  - the run ends with exit code 0, the break key's 255 when it was pressed.
//
// Input: rows, columns, the file's line count and a seed for its line
// lengths, then events, each a byte whose low two bits say what (0: a key
// from the next byte, 1: a resize to the next two bytes, 2: a continue,
// 3: Enter) and whose high bits, for a resize or a continue, how many screen
// calls later it comes.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "dialogue/dialogue.h"
#include "fake_machine.h"
#include "model_terminal.h"
#include "platform/Platform.h"
#include "platform/posix/output.h"
#include "posix_screen.h"
#include "terminal_sink.h"

namespace {

struct Event {
  long Call;        // the screen call it comes after
  ScreenSize Size;  // a resize's; a continue keeps the size
  bool Resize;
};
std::deque<Event> Events;
long Calls;
fuzz::Terminal Shown(1, 1, 0, 0);

// What the program has written reaches the terminal.
void Deliver() {
  OutputFlush();
  Shown.Play(Sink.Captured);
  Sink.Captured.clear();
}

// Counts a screen call and lets what is due happen before it.
void Call() {
  ++Calls;
  while (!Events.empty() && Events.front().Call <= Calls) {
    Event event = Events.front();
    Events.pop_front();
    Deliver();
    ScreenSize size = event.Resize ? event.Size : Sink.Size;
    Sink.Size = size;
    Sink.SizeChanged = true;
    Shown.Scramble(size.Rows, size.Columns);
    // Until the program takes the new size, it draws for the old one.
    Shown.Lenient = size.Rows != Machine.Rows || size.Columns != Machine.Columns;
  }
}

// The rule, on the fake's grid: what the core drew, carried over a new size.
void CarryOver(ScreenSize size) {
  int row = CursorAt().Row;
  int shift = row > size.Rows - 1 ? row - (size.Rows - 1) : 0;
  std::vector<std::string> cells;
  for (int r = 0; r < size.Rows; ++r) {
    std::string text = r + shift < Machine.Rows ? Machine.Cells[static_cast<std::size_t>(r + shift)]
                                                : std::string();
    text.resize(static_cast<std::size_t>(size.Columns), ' ');
    cells.push_back(text);
  }
  Machine.Cells = cells;
  Machine.Rows = size.Rows;
  Machine.Columns = size.Columns;
}

// Prints the terminal and the core's grid, row by row.
void Show(int row, int column) {
  std::fprintf(stderr, "terminal %dx%d, cursor %d %d; the core's, cursor %d %d:\n", Shown.Rows,
               Shown.Columns, Shown.Row, Shown.Column, row, column);
  for (int r = 0; r < std::max(Shown.Rows, Machine.Rows); ++r) {
    std::string shown;
    if (r < Shown.Rows)
      for (char32_t c : Shown.Cells[static_cast<std::size_t>(r)])
        shown += c == fuzz::Terminal::Unwritten ? '#' : c < 0x80 ? static_cast<char>(c) : '?';
    std::string drawn = r < Machine.Rows ? Machine.Cells[static_cast<std::size_t>(r)] : "";
    std::fprintf(stderr, "%2d |%s|  |%s|\n", r + 1, shown.c_str(), drawn.c_str());
  }
}

// The program waits for a key: the terminal shows what the core drew.
void CheckShown(int row, int column) {
  Deliver();
  bool same = Shown.ShowsCellsOf(Machine);
  if (!same) Show(row, column);
  Check(same, "the terminal shows another screen than the core drew");
  if (Shown.Row != row || Shown.Column != column || Shown.WrapPending) Show(row, column);
  Check(Shown.Row == row && Shown.Column == column && !Shown.WrapPending,
        "the terminal's cursor is not where the core has it");
}

}  // namespace

ScreenFrame ScreenSync(int row, int column) {
  Call();
  // What was drawn for the old size is shown at the old size.
  Deliver();
  ScreenFrame frame = PosixScreenSync(row, column);
  ScreenSize size = frame.Size;
  if (size.Rows != Machine.Rows || size.Columns != Machine.Columns) CarryOver(size);
  if (!Sink.SizeChanged) Shown.Lenient = false;
  return frame;
}
void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  Call();
  Machine.Put(row, column, bytes, count);
  PosixScreenPut(row, column, bytes, count);
}
void ScreenScrollUp() {
  Call();
  Machine.ScrollUp();
  PosixScreenScrollUp();
}
void ScreenClear() {
  Call();
  Machine.Clear();
  PosixScreenClear();
}
void ScreenClearToEnd(int row, int column) {
  Call();
  Machine.ClearToEnd(row, column);
  PosixScreenClearToEnd(row, column);
}
void ScreenBell() {
  Call();
  ++Machine.Bells;
  PosixScreenBell();
}
// Done before every key read: a change still to be taken ends the wait at
// once, as an interrupted one; otherwise the screen must be as drawn.
void ScreenShow(int row, int column) {
  Call();
  Machine.PlaceCursor(row, column);
  PosixScreenShow(row, column);
  if (Sink.SizeChanged)
    Machine.Keys.push_front(KeyNoCharacter);
  else
    CheckShown(row, column);
}

void ScreenEcho(const std::uint8_t* bytes, std::size_t count) {
  Call();
  PosixScreenEcho(bytes, count);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LC_ALL", "C.UTF-8", 1);
  Sink.Keep = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  ScreenSize start{1 + data[0] % 30, 1 + data[1] % 100};
  Machine.Reset(start.Rows, start.Columns);
  // A file of lines of many lengths, some wider than the screen.
  std::string file;
  for (int line = 0; line < data[2] % 64; ++line) {
    int length = (line * 37 + data[3]) % 120;
    for (int i = 0; i < length; ++i) file += static_cast<char>('a' + (line + i) % 26);
    file += "\r\n";
  }
  Machine.Files["F"] = file;

  Machine.Type("F\r");
  Events.clear();
  Calls = 0;
  long at = 0;
  bool broke = false;
  for (std::size_t i = 4; i < size;) {
    std::uint8_t op = data[i++];
    switch (op & 3) {
      case 0: {
        std::uint8_t key = i < size ? data[i++] : 'x';
        // Mostly characters, now and then an editing key or the break.
        const int special[] = {0x08, 0x1B, 0x01, 0x04, 0x06, KeyNoCharacter, BreakKey};
        int pick = key >= 0x20 && key < 0x7F ? key : special[key % 7];
        if (pick == BreakKey) broke = true;
        Machine.Keys.push_back(pick);
        break;
      }
      case 1: {
        ScreenSize to{1 + (i < size ? data[i++] : 0) % 30, 1 + (i < size ? data[i++] : 0) % 100};
        at += op >> 2;
        Events.push_back({at, to, true});
        break;
      }
      case 2:
        at += op >> 2;
        Events.push_back({at, {}, false});
        break;
      default:
        Machine.Keys.push_back('\r');
        break;
    }
  }
  // Enough to end any run.
  Machine.Type("\r1\r1\r");

  ResetSink(start);
  // The terminal holds what came before the run; the program does not clear
  // it at the start.
  Shown = fuzz::Terminal(start.Rows, start.Columns, 0, 0);
  int code = -1;
  try {
    RunDialogue();
  } catch (const RunEnded& ended) {
    code = ended.Code;
  } catch (const KeysRanOut&) {
    Check(false, "the run did not end");
  }
  Check(code == (broke ? BreakExitCode : 0) || (broke && code == 0),
        "the run ended with another exit code");
  // The run never gives its list back; the fake's heap goes with the reset.
  Machine.Reset();
  return 0;
}
