// One run on a pseudo-terminal as every runner whose machine is a terminal
// drives it, whatever it starts there (the program itself, or Wine's
// console with the program in it): keys typed at the terminal, waits for the
// program to wait for a key, what it writes counted. The steps of the table
// that all of them take the same way are taken here, once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "checks.h"
#include "pty_pair.h"
#include "terminal_model.h"

class TerminalSession {
 public:
  // Called with every byte written to the terminal.
  using Sink = std::function<void(const std::uint8_t*, std::size_t)>;

  virtual ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Reads what is ready now, without waiting.
  virtual void Drain() = 0;
  // Waits up to timeoutMs for anything to happen, then drains.
  virtual void Pump(int timeoutMs) = 0;
  virtual bool Exited() const = 0;
  // Waits until the program waits for a key, with all it wrote before read,
  // or has ended; false when neither comes within timeoutSeconds. sure: it
  // is to end now, and a wait that may be a moment's is looked at again.
  virtual bool WaitIdle(int timeoutSeconds, bool sure = false) = 0;
  // How the run ended, for a message: "the program ended (exit 0)".
  virtual std::string Ended() const = 0;

  virtual void Type(const std::vector<std::uint8_t>& bytes) { TypeAt(pty_, bytes); }
  // The terminal's new size; the kernel tells its foreground process group
  // (SIGWINCH).
  void Resize(int rows, int columns);
  // Every byte written to the terminal so far.
  std::size_t OutputBytes() const { return outputBytes_; }

 protected:
  TerminalSession(int rows, int columns, Sink sink);
  // What was read from the terminal's master side.
  void Show(const char* bytes, std::size_t count);
  // Something typed is not read yet; a poll on the slave also pushes through
  // bytes still in flight. In canonical mode only a whole line counts.
  bool TypedUnread() const;

  PtyPair pty_;

 private:
  Sink sink_;
  std::size_t outputBytes_ = 0;
};

// The steps a terminal runner takes alike: type and send (a write at a
// time, each once the program waits for a key, but the first of `type
// now`), wait idle and wait output; failures go to failures, with the
// screen of terminal where it helps.
class TerminalSteps {
 public:
  TerminalSteps(TerminalSession& session, const TerminalModel& terminal, Failures& failures,
                int waitSeconds)
      : session_(session), terminal_(terminal), failures_(failures), waitSeconds_(waitSeconds) {}

  // Takes the run in order (TakeSteps): each action here or, when it is not
  // one of those, with other; each checkpoint before the end once the
  // program waits for a key, each of its expectations with check.
  const Checkpoint* Take(const RunOrder& order, const std::function<void(const Step&)>& other,
                         const std::function<void(const Step&)>& check);
  // The checkpoint returned points into the order, which must outlive it.
  const Checkpoint* Take(RunOrder&&, const std::function<void(const Step&)>&,
                         const std::function<void(const Step&)>&) = delete;
  // The program waits for a key; a failure at step when it does not within
  // the wait (before: what was to follow).
  bool WaitIdle(const Step* step, const std::string& before);
  // The run must end by itself after its last step: end.How becomes Ended,
  // or Waits with the screen when it waits for a key instead; neither in
  // time is a failure, with the screen, and leaves it CutShort.
  void WaitEnd(RunEnd& end);
  // When the last action was taken.
  std::chrono::steady_clock::time_point LastAction() const { return lastAction_; }

 private:
  void Act(const Step& step, const std::function<void(const Step&)>& other);

  TerminalSession& session_;
  const TerminalModel& terminal_;
  Failures& failures_;
  int waitSeconds_;
  std::size_t outputMark_ = 0;  // where `wait output` counts from
  std::chrono::steady_clock::time_point lastAction_;
};
