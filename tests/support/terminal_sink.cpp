/*
 * Backs the output buffer and the terminal size calls with the global Sink, so flushed bytes land
 * in a string or are dropped.
 */
#include "terminal_sink.h"

#include "platform/posix/output.h"
#include "platform/posix/screen.h"
#include "platform/posix/terminal.h"

TerminalSink Sink;

char OutputBuffer[OutputCapacity];
std::size_t OutputLength;

void OutputFlush() {
  if (Sink.Keep) Sink.Captured.append(OutputBuffer, OutputLength);
  OutputLength = 0;
}

ScreenSize ReadTerminalSize() { return Sink.Size; }

bool ScreenChangePending() { return Sink.SizeChanged; }

bool TakeScreenChange() {
  bool changed = Sink.SizeChanged;
  Sink.SizeChanged = false;
  return changed;
}

void ResetSink(ScreenSize size) {
  Sink.Size = size;
  Sink.SizeChanged = true;
  Sink.Captured.clear();
  // Dropped without a flush, so bytes left from the run before cannot reach the new capture.
  OutputLength = 0;
  ScreenReset();
}
