#include "output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"
#include "terminal.h"

OutputState Output;

namespace {

// On the way out, a terminal that takes nothing for this long is given up.
constexpr int StalledMs = 1000;

// Keeps the bytes from done on at the front of the buffer.
void KeepFrom(std::size_t done) {
  Output.Length -= done;
  std::memmove(Output.Buffer, Output.Buffer + done, Output.Length);
}

// Writes the buffer on the way out: signals no longer matter, and a terminal
// that takes nothing for StalledMs gets no more.
void FlushOnTheWayOut() {
  StopBlockingWrites();
  std::size_t done = 0;
  long giveUp = NowMs() + StalledMs;
  while (done < Output.Length) {
    ssize_t written = write(TerminalFd, Output.Buffer + done, Output.Length - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      giveUp = NowMs() + StalledMs;
    } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      // A pty may make room without a wake-up, which the wait then finds
      // only as its time runs out: that is a terminal that took nothing.
      long left = giveUp - NowMs();
      if (Output.GaveUp || left <= 0 ||
          WaitFor(TerminalFd, POLLOUT, static_cast<int>(left), 0) == 0 || NowMs() >= giveUp) {
        Output.GaveUp = true;
        break;
      }
    } else {
      break;
    }
  }
  Output.Length = 0;
}

}  // namespace

// When the terminal is gone the output is dropped; the hang-up signal ends
// the run.
void OutputFlush() {
  if (Output.Length == 0) return;
  TickWhileWriting(true);
  std::size_t done = 0;
  while (done < Output.Length) {
    if (EndingSignal() != 0 || StopPending()) {
      // Stopping or ending must not lose what was already promised.
      KeepFrom(done);
      done = 0;
      OutputTakeSignals();
      continue;
    }
    if (BreakPending()) {
      // The break ends the run at the core's next look, which shows ^C: the
      // rest goes out as on every way out, so a terminal that stopped reading
      // holds it no longer than an ending signal.
      KeepFrom(done);
      FlushOnTheWayOut();
      return;
    }
    ssize_t written = write(TerminalFd, Output.Buffer + done, Output.Length - done);
    if (written > 0)
      done += static_cast<std::size_t>(written);
    else if (written < 0 && errno != EINTR)
      break;
  }
  Output.Length = 0;
}

void OutputTakeSignals() {
  for (;;) {
    if (int signal = EndingSignal()) FlushAndEndBySignal(signal);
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

void FlushAndEndBySignal(int signal) {
  FlushOnTheWayOut();
  EndBySignal(signal);
}

bool PlatformTakeBreak() {
  if (!TakeSignalMark()) return false;
  OutputTakeSignals();
  return TakeBreak();
}

void PlatformExit(int code) {
  FlushOnTheWayOut();
  RestoreTerminal();
  std::exit(code);
}
