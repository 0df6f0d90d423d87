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
#include <memory>
#include <string>
#include <vector>

#include "listing_hold.h"
#include "terminal_session.h"

struct WineSetup {
  std::string Loader;  // wine64
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;
  std::string Directory;  // the working directory of the run
  int Rows = 25, Columns = 80;
};

class WineSession : public TerminalSession {
 public:
  // sink takes every byte Wine's console writes to the terminal.
  WineSession(const WineSetup& setup, Sink sink);
  ~WineSession() override;

  void Drain() override;
  void Pump(int timeoutMs) override;
  // The program waits for a key: it is blocked in a wait on the server, the
  // server and the console are asleep, the console blocked reading the
  // terminal, nothing typed is unread, and all of it holds again once what
  // the terminal got is read.
  bool WaitIdle(int timeoutSeconds, bool sure = false) override;
  // The same, staying so for settleMs with no output.
  bool WaitSettled(int timeoutSeconds, int settleMs);
  std::string Ended() const override;
  // A screen not as expected is looked at again after this much quiet.
  static constexpr int LongSettleMs = 300;

  // The program waits in a poll of its own with a file of the run's
  // directory open: the read of a named pipe that has nothing for it.
  bool ReadingElsewhere();
  // From now on the program is held in the middle of its next listing
  // (listing_hold.h), until a break is typed and taken into its handler.
  void HoldListing();
  // What went wrong with the hold, or "".
  std::string HoldProblem() const { return holdProblem_; }
  // Ctrl-C among the bytes also reaches a program that Wine keeps out of
  // the terminal's session. Under a hold, the bytes go once the program is
  // held, and it is let go once it has taken the break.
  void Type(const std::vector<std::uint8_t>& bytes) override;
  bool Exited() const override { return exited_; }
  // Whether the program (not the harness) was ever seen running.
  bool ProgramSeen() const { return programSeen_; }
  int WaitStatus() const { return status_; }

  // What Wine itself wrote on standard error (its own diagnostics).
  const std::string& Stderr() const { return stderr_; }

 private:
  bool Idle();
  void FindProcesses();

  int stderrFd_ = -1;
  pid_t leader_ = -1;
  std::string directory_;
  std::string prefix_;  // "WINEPREFIX=...", which names the run's server
  pid_t program_ = -1, console_ = -1, server_ = -1;
  bool programSeen_ = false;
  bool exited_ = false;
  int status_ = 0;
  std::string stderr_;
  std::unique_ptr<ListingHold> hold_;
  std::string holdProblem_;
};
