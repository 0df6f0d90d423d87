// The Linux screen code itself is compiled here, so that a new run can start
// it afresh from its own state record: no hook in the program for the tests.
#include "terminal_sink.h"

#include "platform/posix/screen.cpp"

TerminalSink Sink;

char OutputBuffer[OutputCapacity];
std::size_t OutputLength;

void OutputFlush() {
  if (Sink.Keep) Sink.Captured.append(OutputBuffer, OutputLength);
  OutputLength = 0;
}

ScreenSize ReadTerminalSize() { return Sink.Size; }

bool TakeScreenChange() {
  bool changed = Sink.SizeChanged;
  Sink.SizeChanged = false;
  return changed;
}

void ResetSink(ScreenSize size) {
  Sink.Size = size;
  Sink.SizeChanged = true;
  Sink.Captured.clear();
  OutputLength = 0;
  std::free(Screen.Picture.Cells);
  std::free(Screen.Picture.Lengths);
  Screen = TerminalScreen{};
}
