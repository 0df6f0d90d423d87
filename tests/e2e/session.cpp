/*
 * Starts a program on a pseudo-terminal, collects what it writes and tells from /proc what it is
 * waiting for. Start() forks a session leader, which forks the program and sends back two values
 * over a status pipe: first the process id, later the wait status. Drain() moves output from the
 * terminal and the two output pipes, and it alone notices the end, when the status has arrived.
 * Idle(), Pausing(), ReadingElsewhere() and WritingStalled() look at the system call the program
 * sleeps in. Most of these answers depend on exited_, so they are only as fresh as the last
 * Drain() or Pump().
 */
#include "session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// For the forked leader and program only; the runner's own process reports its errors by throwing.
[[noreturn]] void Die(const char* what) { DieInChild("e2e session", what); }

// Feeds bytes into a pipe or FIFO, chunk by chunk, with a short pause
// between chunks so that the reader sees them arrive slowly.
[[noreturn]] void Feed(int fd, const std::vector<std::uint8_t>& bytes, std::size_t chunk,
                       bool slowly) {
  // A reader that closes early then causes a write error instead of a signal that kills the
  // feeder.
  signal(SIGPIPE, SIG_IGN);
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    // The last chunk is the remainder: 10000 bytes in chunks of 4096 go out as 4096, 4096 and
    // 1808. The chunk must be above 0, or the loop would not advance.
    std::size_t n = std::min(chunk, bytes.size() - at);
    WriteAll(fd, bytes.data() + at, n);
    if (slowly) {
      timespec pause{0, 2'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  close(fd);
  // _exit skips the exit handlers and stream buffers that fork copied from the runner; a plain
  // exit could print buffered output twice.
  _exit(0);
}

}  // namespace

// Sets Code or Signal, depending on how the program ended: exit(3) gives Code 3, a SIGKILL gives
// Signal 9. WCOREDUMP means something only for an end by signal, hence the guard.
Ending EndingOf(int status) {
  Ending ending;
  if (WIFEXITED(status)) ending.Code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ending.Signal = WTERMSIG(status);
  ending.CoreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
  return ending;
}

Session::Session(const SessionSetup& setup, Sink sink)
    : TerminalSession(setup.Rows, setup.Columns, std::move(sink)) {
  Start(setup);
}

void Session::Start(const SessionSetup& setup) {
  // Read before the fork, so the program cannot have changed the modes yet.
  tcgetattr(pty_.Slave, &before_);

  int status[2], out[2], err[2], in[2] = {-1, -1};
  if (pipe2(status, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe");
  if (setup.Stdin == SessionSetup::Pipe && pipe2(in, O_CLOEXEC)) throw std::runtime_error("pipe");

  // Build everything exec needs before forking.
  std::string lang = "LANG=" + setup.Locale, all = "LC_ALL=" + setup.Locale;
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/", "TERM=xterm", lang, all};
  environment.insert(environment.end(), setup.Environment.begin(), setup.Environment.end());
  // These pointers lead into the strings of `environment`, which must not change from here to
  // execve.
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = setup.Program;
  char* argv[] = {program.data(), nullptr};

  leader_ = fork();
  if (leader_ < 0) throw std::runtime_error("fork");
  if (leader_ == 0) {
    // The session leader.
    DefaultSignals();
    // The leader has to outlive a hangup of the terminal, or nobody would report the program's
    // status.
    signal(SIGHUP, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    // Gives a new session without a controlling terminal. With NoTerminal it stays that way;
    // otherwise the slave opened below becomes the controlling one.
    if (setsid() < 0) Die("setsid");
    int tty = -1;
    if (!setup.NoTerminal) {
      tty = open(pty_.SlaveName.c_str(), O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) Die("controlling terminal");
    }
    pid_t child = fork();
    if (child < 0) Die("fork");
    if (child == 0) {
      // The program.
      if (setpgid(0, 0) != 0) Die("setpgid");
      // The new group is still in the background, and tcsetpgrp from there raises SIGTTOU, which
      // would stop the process. The ignored SIGTTOU inherited from the leader prevents that, so
      // the signals may be reset only afterwards.
      if (tty >= 0 && tcsetpgrp(tty, getpid()) != 0) Die("tcsetpgrp");
      DefaultSignals();
      int input = -1;
      switch (setup.Stdin) {
        case SessionSetup::Tty:
          input = tty >= 0 ? tty : open("/dev/null", O_RDONLY);
          break;
        case SessionSetup::File:
          input = open((setup.Directory + "/" + setup.StdinPath).c_str(), O_RDONLY);
          break;
        case SessionSetup::Null:
          input = open("/dev/null", O_RDONLY);
          break;
        case SessionSetup::Pipe:
          input = in[0];
          break;
        case SessionSetup::Closed:
          break;
      }
      if (setup.Stdin != SessionSetup::Closed) {
        if (input < 0) Die("standard input");
        if (dup2(input, 0) < 0) Die("dup2");
      }
      if (dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) Die("dup2");
      // Comes after the dup2 calls: the pipe ends and the terminal are now on 0 to 2 where needed,
      // and the remaining copies must not reach the program.
      close_range(3, ~0u, 0);
      // Nothing was put on 0 in this case, so it is still the descriptor inherited from the
      // runner.
      if (setup.Stdin == SessionSetup::Closed) close(0);
      if (chdir(setup.Directory.c_str()) != 0) Die("chdir");
      if (!setup.Unreadable.empty()) {
        if (!DropFileOverride()) Die("cannot drop root's override of file permissions");
        for (auto& name : setup.Unreadable) {
          // The names are relative to the directory just entered. If a file opens after all, the
          // scenario would prove nothing, so the run ends here; errno is set by hand because the
          // open succeeded.
          int probe = open(name.c_str(), O_RDONLY);
          if (probe >= 0) {
            errno = EPERM;
            Die("cannot make a fixture unreadable");
          }
        }
      }
      // A signal's core dump would be a file the run left behind.
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (setup.MemoryLimit > 0) {
        // Soft and hard limit are equal, so the program cannot simply raise the soft one again.
        rlimit limit{static_cast<rlim_t>(setup.MemoryLimit),
                     static_cast<rlim_t>(setup.MemoryLimit)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) Die("setrlimit");
      }
      // Ignored signals and the signal mask survive execve, which is how the program comes to
      // inherit them. Both must follow DefaultSignals().
      if (setup.IgnoreInterrupt) signal(SIGINT, SIG_IGN);
      sigset_t blocked;
      sigemptyset(&blocked);
      for (int number : setup.Blocked) sigaddset(&blocked, number);
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
      execve(argv[0], argv, envp.data());
      Die("execve");
    }
    setpgid(child, child);
    // Only the status pipe stays open here, so the program alone holds the
    // ends of its pipes.
    if (dup2(status[1], 3) < 0) Die("dup2");
    close_range(4, ~0u, 0);
    WriteAll(3, &child, sizeof child);
    int st = 0;
    // Without WUNTRACED this returns only when the program ends, not when it stops; Stopped()
    // reads the process state instead.
    while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
    }
    WriteAll(3, &st, sizeof st);
    _exit(0);
  }

  // With the runner's own write ends closed, the pipes reach end of file once the children are
  // gone. The read below relies on it: if the leader dies early, it comes back short instead of
  // hanging.
  close(status[1]);
  close(out[1]);
  close(err[1]);
  statusFd_ = status[0];
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  if (read(statusFd_, &program_, sizeof program_) != sizeof program_)
    throw std::runtime_error("the session leader did not start the program");
  // Only now, because the read of the process id had to block until the leader had written it.
  SetNonBlocking(statusFd_);
  SetNonBlocking(stdoutFd_);
  SetNonBlocking(stderrFd_);

  if (setup.Stdin == SessionSetup::Pipe) {
    close(in[0]);
    pid_t feeder = fork();
    if (feeder == 0) Feed(in[1], setup.PipeBytes, 4096, false);
    // The runner's copy would keep the program from ever seeing end of file on its input. It is
    // closed before the FIFO feeders are forked, so they do not inherit it either.
    close(in[1]);
    feeders_.push_back(feeder);
  }
  for (auto& fifo : setup.Fifos) {
    pid_t feeder = fork();
    if (feeder == 0) {
      // Blocks until the program opens the FIFO for reading, which is why each FIFO has a process
      // of its own.
      int fd = open(fifo.Path.c_str(), O_WRONLY);
      if (fd < 0) _exit(1);
      Feed(fd, fifo.Bytes, fifo.Chunk, true);
    }
    feeders_.push_back(feeder);
  }
}

Session::~Session() {
  // The leader exits only after the program has ended, so without this the waitpid on the leader
  // could hang.
  if (!exited_ && program_ > 0) kill(program_, SIGKILL);
  if (program_ > 0) kill(program_, SIGCONT);
  // A feeder may still be blocked on a FIFO that was never opened or a pipe that is full.
  for (pid_t feeder : feeders_) kill(feeder, SIGKILL);
  if (leader_ > 0) waitpid(leader_, nullptr, 0);
  for (pid_t feeder : feeders_) waitpid(feeder, nullptr, 0);
  for (int fd : {statusFd_, stdoutFd_, stderrFd_})
    if (fd >= 0) close(fd);
}

// Terminal output goes to Show(); the rest is appended to `into`, which may be null only for the
// master.
void Session::ReadFrom(int fd, std::string* into, std::size_t limit) {
  ReadReady(fd, limit, [&](const char* bytes, std::size_t count) {
    if (fd == pty_.Master) {
      Show(bytes, count);
    } else {
      into->append(bytes, count);
    }
  });
}

void Session::Drain(bool all) {
  // A program that writes without pause would keep a drain to the end going
  // for ever: unless all is asked for, read a bounded amount and come back.
  // A read on the master with nothing queued first pushes through what the
  // kernel still holds in flight, so a drain to the end sees everything.
  constexpr std::size_t Some = 256 * 1024;
  std::size_t limit = all ? SIZE_MAX : Some;
  if (!stalled_) ReadFrom(pty_.Master, nullptr, limit);
  ReadFrom(stdoutFd_, &stdout_, limit);
  ReadFrom(stderrFd_, &stderr_, limit);
  if (!exited_) {
    ReadFrom(statusFd_, &statusBytes_, SIZE_MAX);
    // The bytes are collected across calls until a whole int is there, so a partial read does no
    // harm.
    if (statusBytes_.size() >= sizeof status_) {
      std::memcpy(&status_, statusBytes_.data(), sizeof status_);
      exited_ = true;
      exitedAt_ = std::chrono::steady_clock::now();
      // Lifts a stall so that the held-back output is read too. The reads that follow are needed
      // because bytes may have come in between the reads above and the status; with the program
      // gone they need no limit.
      stalled_ = false;
      // Whatever the program wrote before it ended.
      ReadFrom(pty_.Master, nullptr, SIZE_MAX);
      ReadFrom(stdoutFd_, &stdout_, SIZE_MAX);
      ReadFrom(stderrFd_, &stderr_, SIZE_MAX);
    }
  }
}

void Session::Pump(int timeoutMs) {
  pollfd fds[] = {{pty_.Master, POLLIN, 0},
                  {statusFd_, POLLIN, 0},
                  {stdoutFd_, POLLIN, 0},
                  {stderrFd_, POLLIN, 0}};
  // A stalled terminal is not read, so its output does not end the poll.
  if (stalled_) fds[0].fd = -1;
  // After the end only the master is watched. The closed pipes would report a hangup at once each
  // time, and the poll would no longer wait.
  poll(fds, exited_ ? 1 : 4, timeoutMs);
  Drain();
}

bool Session::WaitIdle(int timeoutSeconds, bool) {
  if (!WaitUntil(*this, timeoutSeconds, [&] { return Idle(); })) return false;
  // An idle program writes nothing more, so reading to the end is sure to finish.
  Drain(true);
  return true;
}

std::string Session::Ended() const {
  return "the program ended (" + ShowEnding(EndingOf(status_)) + ")";
}

char Session::ProcessState() {
  std::string text = ReadProc(program_, "stat");
  // The name in parentheses may itself hold spaces and parentheses, so the last one counts: "42
  // (a) b) S 1" gives S. An unreadable entry gives 0, which matches no state.
  std::size_t paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return 0;
  return text[paren + 2];
}

bool Session::Idle() {
  if (exited_) return false;
  // Unread keys mean that the program has yet to wake up and handle them, even if it still looks
  // asleep.
  if (TypedUnread()) return false;
  long fd = -1;
  bool timed = false;
  return BlockedReading(fd, timed) && !timed && IsTerminal(fd);
}

bool Session::BlockedIn(long (&call)[4]) {
  if (ProcessState() != 'S') return false;
  // The line holds the call number in decimal and then its arguments in hexadecimal: "0 0x5 0x7f00
  // 0x1" gives 0, 5, 0x7f00 and 1. For a process that is running it holds a word instead, and the
  // first extraction fails.
  std::istringstream calls(ReadProc(program_, "syscall"));
  std::string text;
  if (!(calls >> call[0])) return false;
  for (int i = 1; i < 4; ++i) {
    if (!(calls >> text)) return false;
    // The unsigned parse keeps arguments with the top bit set, such as a timeout of -1; strtol
    // would clamp them.
    call[i] = static_cast<long>(std::strtoull(text.c_str(), nullptr, 16));
  }
  return true;
}

bool Session::ReadPollfd(long address, pollfd& watched) {
  std::string path = "/proc/" + std::to_string(program_) + "/mem";
  int mem = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return false;
  bool got = pread(mem, &watched, sizeof watched, address) == sizeof watched;
  close(mem);
  return got;
}

// A read, or a wait in ppoll for one descriptor to become readable (its
// pollfd read from the program's memory). timed: the wait has a time limit,
// as the pause after a lone Esc has.
bool Session::BlockedReading(long& fd, bool& timed) {
  long call[4];
  if (!BlockedIn(call)) return false;
  timed = false;
  if (call[0] == SYS_read) {
    fd = call[1];
    return true;
  }
  bool polls = call[0] == SYS_ppoll || call[0] == SYS_poll;
  // Only a wait for exactly one descriptor is recognised, since ReadPollfd() fetches a single
  // entry.
  if (!polls || call[2] != 1) return false;
  pollfd watched{};
  if (!ReadPollfd(call[1], watched) || !(watched.events & POLLIN)) return false;
  fd = watched.fd;
  // ppoll takes a timespec pointer; poll a count of milliseconds, -1 for none.
  timed = call[0] == SYS_ppoll ? call[3] != 0 : static_cast<int>(call[3]) >= 0;
  return true;
}

bool Session::ReadingElsewhere() {
  if (exited_) return false;
  long call[4];
  if (!BlockedIn(call)) return false;
  // Opening a FIFO for reading sleeps in this call until a writer appears.
  if (call[0] == SYS_openat) return true;
  long fd = -1;
  bool timed = false;
  return BlockedReading(fd, timed) && !IsTerminal(fd);
}

bool Session::IsTerminal(long fd) {
  std::string target = DescriptorTarget(program_, fd);
  // The program opens its controlling terminal, this pty, as /dev/tty.
  return target == pty_.SlaveName || target == "/dev/tty";
}

bool Session::Pausing() {
  if (exited_) return false;
  long fd = -1;
  bool timed = false;
  return BlockedReading(fd, timed) && timed && IsTerminal(fd);
}

bool Session::WritingStalled() {
  if (exited_) return false;
  long call[4];
  if (!BlockedIn(call)) return false;
  // A write to the terminal blocks once the kernel's buffer is full, as nobody reads the master
  // during a stall.
  if (call[0] == SYS_write) return IsTerminal(call[1]);
  if (call[0] != SYS_ppoll || call[2] != 1) return false;
  pollfd watched{};
  if (!ReadPollfd(call[1], watched)) return false;
  return (watched.events & POLLOUT) && IsTerminal(watched.fd);
}

bool Session::Busy(int ms) {
  if (exited_) return false;
  std::string text = ReadProc(program_, "stat");
  std::size_t paren = text.rfind(')');
  if (paren == std::string::npos) return false;
  // After the name: state, then ten fields, then utime and stime in ticks.
  std::istringstream fields(text.substr(paren + 2));
  std::string field;
  long ticks = 0;
  for (int i = 0; i < 13 && fields >> field; ++i)
    if (i >= 11) ticks += std::strtol(field.c_str(), nullptr, 10);
  // Counts all processor time since the start, not just recent use. At 100 ticks a second and 200
  // ms, 20 ticks give 20000 >= 20000 and pass; 19 do not.
  return ticks * 1000 >= static_cast<long>(ms) * sysconf(_SC_CLK_TCK);
}

bool Session::Stopped() { return !exited_ && ProcessState() == 'T'; }

void Session::WriteOnTerminal(const std::vector<std::uint8_t>& bytes) {
  // Written to the slave, so the bytes pass through the terminal's output processing in its
  // current modes.
  WriteAll(pty_.Slave, bytes.data(), bytes.size());
}

void Session::Signal(int signal) {
  // Goes to the program alone, not to its group. Once the end has been seen, the process id may
  // belong to another process.
  if (!exited_) kill(program_, signal);
}

bool Session::Modes(termios& modes) const { return tcgetattr(pty_.Slave, &modes) == 0; }
