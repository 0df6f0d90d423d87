#include "terminal_session.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "terminal_keys.h"

TerminalSession::TerminalSession(int rows, int columns, Sink sink)
    : pty_(OpenPtyPair(rows, columns)), sink_(std::move(sink)) {}

TerminalSession::~TerminalSession() {
  for (int fd : {pty_.Master, pty_.Slave})
    if (fd >= 0) close(fd);
}

void TerminalSession::Show(const char* bytes, std::size_t count) {
  outputBytes_ += count;
  sink_(reinterpret_cast<const std::uint8_t*>(bytes), count);
}

void TerminalSession::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(pty_.Master, TIOCSWINSZ, &size);
}

bool TerminalSession::TypedUnread() const {
  // A timeout of 0 makes this a look at the state, not a wait.
  pollfd pending{pty_.Slave, POLLIN, 0};
  return poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN);
}

bool TerminalSteps::WaitIdle(const Step* step, const std::string& before) {
  if (session_.WaitIdle(waitSeconds_)) return true;
  failures_.Add(step, "timed out waiting for the program to wait for a key" +
                          (before.empty() ? "" : " before " + before));
  return false;
}

void TerminalSteps::Act(const Step& step, const std::function<void(const Step&)>& other) {
  switch (step.Kind) {
    case Step::Type:
    case Step::Send:
      for (const TerminalWrite& write : TerminalWrites(step)) {
        // A failed wait or an ended program drops the remaining writes of this step.
        if (write.WaitIdle && !WaitIdle(&step, write.Name)) break;
        if (session_.Exited()) {
          failures_.Add(step, session_.Ended() + " before the key " + write.Name +
                                  "; the screen:\n" + ShowShot(TerminalShot(terminal_)));
          break;
        }
        if (!write.Sent.empty()) session_.Type(write.Sent);
      }
      break;
    case Step::WaitIdle:
      WaitIdle(&step, "");
      break;
    case Step::WaitOutput: {
      // The count starts where the previous action left off: with the mark at 500 and Count 20,
      // the target is 520. Output that came between the two steps therefore counts.
      std::size_t target = outputMark_ + static_cast<std::size_t>(step.Count);
      if (!WaitUntil(session_, waitSeconds_, [&] { return session_.OutputBytes() >= target; }))
        failures_.Add(step, "timed out waiting for output");
      else if (session_.OutputBytes() < target)
        failures_.Add(step, session_.Ended() + " before " + std::to_string(step.Count) +
                                " more bytes were written to the terminal");
      break;
    }
    default:
      other(step);
      break;
  }
  // Moved after every kind of step, including those passed to other, so that a later output wait
  // counts only what follows this one.
  outputMark_ = session_.OutputBytes();
  lastAction_ = std::chrono::steady_clock::now();
}

const Checkpoint* TerminalSteps::Take(const RunOrder& order,
                                      const std::function<void(const Step&)>& other,
                                      const std::function<void(const Step&)>& check) {
  return TakeSteps(
      order, failures_, [&](const Step& step) { Act(step, other); },
      [&](const Step& step) { return WaitIdle(&step, "checking the screen"); }, check);
}

void TerminalSteps::WaitEnd(RunEnd& end) {
  bool waits = session_.WaitIdle(waitSeconds_, true);
  if (session_.Exited()) {
    end.How = RunEnd::Ended;
  } else if (waits) {
    end.How = RunEnd::Waits;
    end.Screen = TerminalShot(terminal_);
  } else {
    failures_.Add("timed out waiting for the program to end; the screen:\n" +
                  ShowShot(TerminalShot(terminal_)));
  }
}
