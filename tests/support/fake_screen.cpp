// The platform's screen as the fake machine's grid alone, for the targets
// that are about the core's rules and not about a terminal.
#include "fake_machine.h"
#include "platform/Platform.h"

ScreenSize ScreenGetSize() { return {Machine.Rows, Machine.Columns}; }
void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  Machine.Put(row, column, bytes, count);
}
void ScreenScrollUp() { Machine.ScrollUp(); }
void ScreenClear() { Machine.Clear(); }
void ScreenClearToEnd(int row, int column) { Machine.ClearToEnd(row, column); }
void ScreenBell() { ++Machine.Bells; }
void ScreenPlaceCursor(int row, int column) { Machine.PlaceCursor(row, column); }
