// One run of a Windows program under Wine on a pseudo-terminal of its own.
//
// Wine's console (its conhost in terminal mode) takes the terminal that the
// first Windows process of a session has as its standard input and output:
// it draws the console onto it with its own escape sequences and reads the
// keys from it. The runner therefore starts the harness (harness.exe) on the
// terminal, and the harness starts the program with the standard input a
// scenario asks for.
//
// Wine leaves the terminal's signal characters on while its console runs:
// Ctrl-C raises SIGINT, which Wine turns into the console's break event, as
// wanted; but Ctrl-Z would stop Wine and Ctrl-\ end it. The session switches
// those two characters off before Wine starts, so they reach the console as
// keys, as on Windows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pty_pair.h"

struct WineSetup {
  std::string Loader;  // wine64
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;
  std::string Directory;  // the working directory of the run
  int Rows = 25, Columns = 80;
};

class WineSession {
 public:
  // Called with every byte Wine's console writes to the terminal.
  using Sink = std::function<void(const std::uint8_t*, std::size_t)>;

  WineSession(const WineSetup& setup, Sink sink);
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  // Reads what is ready now, without waiting.
  void Drain();
  // Waits up to timeoutMs for output, then drains; whether any came.
  bool Pump(int timeoutMs);
  // The program waits for a key: it is blocked in a wait, the console is
  // blocked reading the terminal, nothing typed is unread, and it stays so
  // for settleMs with no output.
  bool WaitIdle(int timeoutSeconds, int settleMs = SettleMs);
  // Long enough for the console to have taken what was typed, short enough
  // to wait for after every key. On a loaded machine Wine's server may keep
  // a busy program blocked for longer: a look that finds the program still
  // waiting where it should not is taken again after LongSettleMs.
  static constexpr int SettleMs = 20;
  static constexpr int LongSettleMs = 300;

  bool Exited() const { return exited_; }
  // Whether the program (not the harness) was ever seen running.
  bool ProgramSeen() const { return programSeen_; }
  int WaitStatus() const { return status_; }

  void Type(const std::vector<std::uint8_t>& bytes);
  // Every byte Wine's console has written to the terminal so far.
  std::size_t OutputBytes() const { return outputBytes_; }

  // What Wine itself wrote on standard error (its own diagnostics).
  const std::string& Stderr() const { return stderr_; }

 private:
  bool Idle();
  void FindProcesses();

  Sink sink_;
  PtyPair pty_;
  int stderrFd_ = -1;
  pid_t leader_ = -1;
  pid_t program_ = -1, console_ = -1;
  bool programSeen_ = false;
  bool exited_ = false;
  int status_ = 0;
  std::string stderr_;
  std::size_t outputBytes_ = 0;
};
