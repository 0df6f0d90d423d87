// The platform's screen as the fake machine's grid alone, for the targets
// that are about the core's rules and not about a terminal.
#include "fake_machine.h"
#include "platform/Platform.h"

ScreenFrame ScreenSync(int row, int column) {
  Check(row >= 0 && row < Machine.Rows && column >= 0 && column < Machine.Columns,
        "ScreenSync with a cursor outside the screen");
  bool redrawn = Machine.TakeNewSize(row);
  return {{Machine.Rows, Machine.Columns}, redrawn, false};
}
void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  Machine.Put(row, column, bytes, count);
}
void ScreenScrollUp() { Machine.ScrollUp(); }
void ScreenClear() { Machine.Clear(); }
void ScreenClearToEnd(int row, int column) { Machine.ClearToEnd(row, column); }
void ScreenBell() { ++Machine.Bells; }
void ScreenShow(int row, int column) { Machine.PlaceCursor(row, column); }
// No console of the fake machine echoes: the frame is never Echoed.
void ScreenEcho(const std::uint8_t*, std::size_t) { Check(false, "ScreenEcho with no echo"); }
