// The platform's screen as the model alone, for the targets that are about
// the core's rules and not about the terminal.
#include "platform/Platform.h"
#include "screen_model.h"

using fuzz::Screen;

ScreenSize ScreenGetSize() { return {Screen.Rows, Screen.Columns}; }
void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  Screen.Put(row, column, bytes, count);
}
void ScreenScrollUp() { Screen.ScrollUp(); }
void ScreenClear() { Screen.Clear(); }
void ScreenClearToEnd(int row, int column) { Screen.ClearToEnd(row, column); }
void ScreenBell() { ++Screen.Bells; }
void ScreenPlaceCursor(int row, int column) { Screen.PlaceCursor(row, column); }
