// One run of the real program on a pseudo-terminal of its own.
//
// The runner keeps the master side and also the slave side open (so the
// terminal's modes stay readable after the program ends). A session leader
// process sits between the runner and the program: it makes the pty its
// controlling terminal and the program's process group the foreground one,
// so job control works (the kernel discards SIGTSTP for an orphaned group),
// and it reports the program's wait status through a pipe.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "checks.h"
#include "terminal_session.h"

struct SessionSetup {
  std::string Program;
  std::string Directory;  // the program's working directory
  int Rows = 25, Columns = 80;
  bool NoTerminal = false;
  enum Input { Tty, File, Null, Pipe, Closed } Stdin = Tty;
  std::string StdinPath;                // File
  std::vector<std::uint8_t> PipeBytes;  // Pipe
  std::string Locale = "C.UTF-8";
  std::vector<std::string> Environment;  // more NAME=value for the program
  long long MemoryLimit = 0;
  // What a parent may leave the program: signals blocked, SIGINT ignored.
  std::vector<int> Blocked;
  bool IgnoreInterrupt = false;
  // Files the program must not be able to read, also when run as root.
  std::vector<std::string> Unreadable;
  struct Feed {
    std::string Path;
    std::vector<std::uint8_t> Bytes;
    std::size_t Chunk;
  };
  std::vector<Feed> Fifos;
};

// How a program ended, from its wait status.
Ending EndingOf(int status);

class Session : public TerminalSession {
 public:
  // sink takes every byte the program writes to its terminal.
  Session(const SessionSetup& setup, Sink sink);
  ~Session() override;

  // Reads what is ready now, without waiting: a bounded amount, or all of it
  // (only for a program that has stopped writing: idle, stopped or ended).
  void Drain(bool all);
  void Drain() override { Drain(false); }
  void Pump(int timeoutMs) override;
  // Idle, then everything it wrote before read.
  bool WaitIdle(int timeoutSeconds, bool sure = false) override;
  std::string Ended() const override;

  // Idle: blocked reading its terminal, or waiting for it with no time
  // limit, with nothing left for it to read.
  bool Idle();
  // Blocked opening, reading or waiting to read something that is not its
  // terminal.
  bool ReadingElsewhere();
  // Waiting for its terminal with a time limit: the pause after a lone Esc.
  bool Pausing();
  // Blocked writing to its terminal, or waiting for it to take more.
  bool WritingStalled();
  // Has run on the processor for at least ms since the program started.
  bool Busy(int ms);
  bool Stopped();
  bool Exited() const override { return exited_; }
  // When the runner saw the program end.
  std::chrono::steady_clock::time_point ExitedAt() const { return exitedAt_; }
  int WaitStatus() const { return status_; }

  void Signal(int signal);
  // From now on nothing the program writes to its terminal is read, as from
  // a terminal that hangs, until the program has ended.
  void Stall() { stalled_ = true; }
  // Another program (the shell, while this one is stopped) writes on the
  // terminal.
  void WriteOnTerminal(const std::vector<std::uint8_t>& bytes);
  bool Modes(termios& modes) const;
  const termios& ModesBefore() const { return before_; }

  const std::string& Stdout() const { return stdout_; }
  const std::string& Stderr() const { return stderr_; }

 private:
  void Start(const SessionSetup& setup);
  void ReadFrom(int fd, std::string* into, std::size_t limit);
  char ProcessState();
  // The system call it is blocked in and its first three arguments, or false.
  bool BlockedIn(long (&call)[4]);
  bool BlockedReading(long& fd, bool& timed);
  // The pollfd at address in the program's memory.
  bool ReadPollfd(long address, struct pollfd& watched);
  bool IsTerminal(long fd);

  pid_t leader_ = -1, program_ = -1;
  int statusFd_ = -1, stdoutFd_ = -1, stderrFd_ = -1;
  std::vector<pid_t> feeders_;
  bool exited_ = false;
  bool stalled_ = false;
  std::chrono::steady_clock::time_point exitedAt_;
  int status_ = 0;
  std::string statusBytes_;
  termios before_{};
  std::string stdout_, stderr_;
};
