// The Linux screen code itself is compiled here, so that a new run can start
// it afresh from its own state record: no hook in the program for the tests.
#include "terminal_sink.h"

#include "platform/posix/screen.cpp"

TerminalSink Sink;

OutputState Output;

void OutputFlush() {
  if (Sink.Keep) Sink.Captured.append(Output.Buffer, Output.Length);
  Output.Length = 0;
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
  Output.Length = 0;
  std::free(Screen.Picture.Cells);
  std::free(Screen.Picture.Lengths);
  Screen = TerminalScreen{};
}
