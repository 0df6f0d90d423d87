// The terminal behind the real screen code, minus the terminal: the output
// buffer fills as on Linux and a flush only counts and drops it.
#include "machine.h"
#include "platform/posix/output.h"
#include "platform/posix/terminal.h"

namespace bench {
Counts Screen;
}

char OutputBuffer[OutputCapacity];
std::size_t OutputLength;

void OutputFlush() {
  bench::Screen.Bytes += OutputLength;
  ++bench::Screen.Puts;
  OutputLength = 0;
}

ScreenSize ReadTerminalSize() { return {25, 80}; }
bool TakeScreenChange() { return false; }
