#include "terminal_sink.h"

#include "platform/posix/terminal.h"

TerminalSink Sink;

int TerminalFd = -1;
char OutputBuffer[OutputCapacity];
std::size_t OutputLength;

void OutputFlush() {
  if (Sink.Keep) Sink.Captured.append(OutputBuffer, OutputLength);
  Sink.Bytes += OutputLength;
  ++Sink.Flushes;
  OutputLength = 0;
}

bool SignalsPending() { return false; }
void ServiceSignals() {}
