// The console byte rules over arbitrary bytes, rendered by the Linux screen
// code into its output buffer, on screens of every size. What reaches the
// terminal is checked byte by byte and then played on a small terminal:
//  - valid UTF-8, with no C0 byte but BEL, BS, CR, LF and ESC, no DEL and no
//    U+0080 to U+009F;
//  - every ESC begins one of the program's own sequences, ESC [ H, ESC [ 2 J
//    (right after ESC [ H), ESC [ K and ESC [ r ; c H inside the screen;
//  - the program never leans on the terminal's deferred wrap: after a glyph
//    in the last column only CR, a cursor position or BEL may follow;
//  - the terminal then shows exactly the screen the core meant, glyph for
//    glyph in code page 437 (0x80 to 0xFF as glibc's IBM437), with the cursor
//    where the core put it and the same number of bells.
//
// Input: rows, columns, the terminal's starting cursor, then operations:
// a byte whose low three bits say what (0-3: write the next 1 + high bits
// bytes as text, 4: a line end, 5: clear to the end of the row, 6: clear the
// screen, 7: show the cursor as before a key read, or erase back).

#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_internal.h"
#include "fake_machine.h"
#include "model_terminal.h"
#include "platform/Platform.h"
#include "platform/posix/output.h"
#include "posix_screen.h"
#include "terminal_sink.h"

// Every screen primitive goes to the fake machine's grid and to the Linux
// screen alike.
ScreenFrame ScreenSync(int row, int column) { return PosixScreenSync(row, column); }
void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  Machine.Put(row, column, bytes, count);
  PosixScreenPut(row, column, bytes, count);
}
void ScreenScrollUp() {
  Machine.ScrollUp();
  PosixScreenScrollUp();
}
void ScreenClear() {
  Machine.Clear();
  PosixScreenClear();
}
void ScreenClearToEnd(int row, int column) {
  Machine.ClearToEnd(row, column);
  PosixScreenClearToEnd(row, column);
}
void ScreenBell() {
  ++Machine.Bells;
  PosixScreenBell();
}
void ScreenShow(int row, int column) {
  Machine.PlaceCursor(row, column);
  PosixScreenShow(row, column);
}
void ScreenEcho(const std::uint8_t* bytes, std::size_t count) { PosixScreenEcho(bytes, count); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LC_ALL", "C.UTF-8", 1);
  Sink.Keep = true;  // played on the terminal below
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  ResetSink({1 + data[0] % 40, 1 + data[1] % 140});
  const ScreenSize screen = Sink.Size;
  Machine.Reset(screen.Rows, screen.Columns);
  StartConsole();
  // The terminal's cursor may be anywhere, a pending wrap included.
  fuzz::Terminal terminal(screen.Rows, screen.Columns, data[2] % screen.Rows,
                          data[2] % screen.Columns);

  for (std::size_t i = 3; i < size;) {
    std::uint8_t op = data[i++];
    switch (op & 7) {
      case 4:
        WriteLineEnd();
        break;
      case 5:
        ClearToEndOfLine();
        break;
      case 6:
        ClearScreen();
        break;
      case 7:
        if (op & 8) {
          EraseBack();
        } else {
          CursorPosition at = CursorAt();
          ScreenShow(at.Row, at.Column);
        }
        break;
      default: {
        std::size_t count = 1 + (op >> 3);
        if (count > size - i) count = size - i;
        WriteText(data + i, count);
        i += count;
        break;
      }
    }
    CursorPosition at = CursorAt();
    Check(at.Row >= 0 && at.Row < Machine.Rows && at.Column >= 0 && at.Column < Machine.Columns,
          "the cursor left the screen");
  }
  CursorPosition at = CursorAt();
  ScreenShow(at.Row, at.Column);
  OutputFlush();

  terminal.Play(Sink.Captured);
  Check(terminal.ShowsCellsOf(Machine), "the terminal shows another glyph than the core meant");
  Check(terminal.Row == Machine.CursorRow && terminal.Column == Machine.CursorColumn &&
            !terminal.WrapPending,
        "the terminal's cursor is not where the core put it");
  Check(terminal.Bells == Machine.Bells, "the bells differ");
  return 0;
}
