#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"
#include "terminal.h"

char OutputBuffer[OutputCapacity];
std::size_t OutputLength;

// Loops on short writes and interruptions. When the terminal is gone the
// output is dropped; the hang-up signal ends the run.
void OutputFlush() {
  std::size_t done = 0;
  while (done < OutputLength) {
    ssize_t written = write(TerminalFd, OutputBuffer + done, OutputLength - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      // Stopping or ending must not lose what was already promised.
      OutputLength -= done;
      std::memmove(OutputBuffer, OutputBuffer + done, OutputLength);
      done = 0;
      OutputTakeSignals();
    } else {
      break;
    }
  }
  OutputLength = 0;
}

void OutputTakeSignals() {
  for (;;) {
    if (int signal = EndingSignal()) EndOnSignal(signal);
    if (TakeStop()) {
      OutputFlush();
      StopProcess();
    } else if (TakeContinue()) {
      EnterProgramModes();
    } else {
      return;
    }
  }
}

void EndOnSignal(int signal) {
  OutputFlush();
  EndBySignal(signal);
}

bool PlatformTakeBreak() {
  OutputTakeSignals();
  return TakeBreak();
}

void PlatformExit(int code) {
  OutputFlush();
  RestoreTerminal();
  std::exit(code);
}
