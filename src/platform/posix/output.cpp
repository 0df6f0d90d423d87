#include <unistd.h>

#include <cerrno>

#include "terminal.h"

char OutputBuffer[OutputCapacity];
std::size_t OutputLength;

// Writes the whole buffer, looping on short writes and interruptions. When the
// terminal is gone the output is dropped; the hang-up signal ends the run.
void OutputFlush() {
  std::size_t done = 0;
  while (done < OutputLength) {
    ssize_t written = write(TerminalFd, OutputBuffer + done, OutputLength - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      if (SignalsPending()) {
        // Stopping or ending must not lose what was already promised.
        std::size_t rest = OutputLength - done;
        for (std::size_t i = 0; i < rest; ++i) OutputBuffer[i] = OutputBuffer[done + i];
        OutputLength = rest;
        done = 0;
        ServiceSignals();
      }
    } else {
      break;
    }
  }
  OutputLength = 0;
}
