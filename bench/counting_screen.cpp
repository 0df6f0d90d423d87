// A screen that only counts what it is given: the cost of the console rules
// alone, with no rendering behind them.
#include "machine.h"
#include "platform/Platform.h"

namespace bench {
Counts Screen;
}

ScreenSize ScreenGetSize() { return {25, 80}; }

void ScreenPut(int, int, const std::uint8_t*, std::size_t count) {
  bench::Screen.Bytes += count;
  ++bench::Screen.Puts;
}

void ScreenScrollUp() { ++bench::Screen.Scrolls; }
void ScreenClear() {}
void ScreenClearToEnd(int, int) {}
void ScreenBell() {}
void ScreenPlaceCursor(int, int) {}
