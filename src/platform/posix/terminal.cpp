#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int TerminalFd = -1;
volatile std::sig_atomic_t SignalMark;

namespace {

// The terminal's modes, as found and as the program sets them.
struct TerminalState {
  termios Original = {};
  bool HaveOriginal = false;
  bool Raw = false;  // the program wants raw mode while it is not stopped
  // The line mode of a terminal read as text, to take back after a stop.
  termios LineModes = {};
  int LineFd = -1;
  // Standard input on a terminal other than the controlling one, and its
  // modes.
  termios OtherOriginal = {};
  int OtherFd = -1;
  bool Ticking = false;  // the tick of TickWhileWriting is on
};
TerminalState Terminal;

// What the signal handlers write, each a flag of its own.
volatile std::sig_atomic_t BreakSignal;
volatile std::sig_atomic_t EndSignal;
volatile std::sig_atomic_t StopSignal;
volatile std::sig_atomic_t ContinueSignal;
volatile std::sig_atomic_t ScreenChanged = 1;  // the size is not read yet

// The handlers only record; the callers act outside them.
void Record(int signal) {
  switch (signal) {
    case SIGINT:
      BreakSignal = 1;
      break;
    case SIGTSTP:
      StopSignal = 1;
      break;
    case SIGCONT:
      ContinueSignal = 1;
      ScreenChanged = 1;
      break;
    case SIGWINCH:
      ScreenChanged = 1;
      return;
    default:
      EndSignal = signal;
      break;
  }
  SignalMark = 1;
}

constexpr int Watched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

void Handle(int signal) {
  struct sigaction action {};
  action.sa_handler = Record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns to look
  sigaction(signal, &action, nullptr);
}

// The tick only interrupts: a write held by the terminal returns to look.
void Tick(int) {}

void Default(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Raises signal with its default action, which stops or ends the process.
void RaiseDefault(int signal) {
  Default(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

// Sets the modes once what was written has gone out. A terminal that stopped
// reading holds that wait; an ending signal or the break, which ends the run
// too, cuts it short and sets them at once.
void SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
    if (EndSignal != 0 || BreakSignal != 0) {
      tcsetattr(fd, TCSANOW, &modes);
      return;
    }
  }
}

void SetModesNow(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

termios RawModes() {
  termios raw = Terminal.Original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  // Ctrl-C is the break key; no other key raises a signal.
  for (int i = 0; i < NCCS; ++i) raw.c_cc[i] = _POSIX_VDISABLE;
  raw.c_cc[VINTR] = 0x03;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Puts a terminal read as standard input back as it was found.
void RestoreOther(bool now) {
  if (Terminal.OtherFd >= 0) {
    if (now)
      SetModesNow(Terminal.OtherFd, Terminal.OtherOriginal);
    else
      SetModes(Terminal.OtherFd, Terminal.OtherOriginal);
  }
  Terminal.OtherFd = -1;
}

// True when a signal of the kinds in ends is recorded and not yet taken.
bool Recorded(unsigned ends) {
  return ((ends & WaitEndsOnOutput) && (EndSignal || StopSignal || ContinueSignal)) ||
         ((ends & WaitEndsOnBreak) && BreakSignal) ||
         ((ends & WaitEndsOnScreenChange) && ScreenChanged);
}

// True when fd is the controlling terminal (which /dev/tty only stands for).
bool SameTerminal(int fd) {
  pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0);
}

}  // namespace

void EnterRawMode() {
  Terminal.Raw = true;
  Terminal.LineFd = -1;
  RestoreOther(false);
  if (Terminal.HaveOriginal) {
    termios raw = RawModes();
    SetModes(TerminalFd, raw);
  }
}

bool EnterLineMode(int fd) {
  termios line = Terminal.Original;
  bool own = SameTerminal(fd);
  if (!own && tcgetattr(fd, &Terminal.OtherOriginal) == 0) {
    Terminal.OtherFd = fd;
    line = Terminal.OtherOriginal;
  }
  line.c_iflag |= ICRNL;
  line.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
  line.c_oflag |= OPOST | ONLCR;
  // ECHOCTL: the terminal itself shows Ctrl-C as ^C where the typing stands.
  line.c_lflag |= ICANON | ECHO | ECHOE | ECHOCTL | ISIG | IEXTEN;
  // Ctrl-Z is text here (the end-of-text mark), Ctrl-D ends the input.
  line.c_cc[VINTR] = 0x03;
  line.c_cc[VEOF] = 0x04;
  line.c_cc[VSUSP] = _POSIX_VDISABLE;
  line.c_cc[VQUIT] = _POSIX_VDISABLE;
  Terminal.Raw = false;
  Terminal.LineModes = line;
  Terminal.LineFd = fd;
  SetModes(fd, line);
  return own;
}

void RestoreTerminal() {
  RestoreOther(true);
  if (Terminal.HaveOriginal && TerminalFd >= 0) SetModesNow(TerminalFd, Terminal.Original);
}

int WaitFor(int fd, short events, int timeoutMs, unsigned ends) {
  // The watched signals are held off from the look until ppoll lets them in,
  // so none can come in between and leave the wait waiting.
  sigset_t watched, previous;
  sigemptyset(&watched);
  for (int signal : Watched) sigaddset(&watched, signal);
  sigprocmask(SIG_BLOCK, &watched, &previous);
  int result = -1;
  if (!Recorded(ends)) {
    pollfd ready{fd, events, 0};
    timespec limit{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    int count = ppoll(&ready, 1, timeoutMs < 0 ? nullptr : &limit, &previous);
    // An error other than a signal: the read or write that follows reports it.
    result = count > 0 ? 1 : count == 0 ? 0 : errno == EINTR ? -1 : 1;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

ScreenSize ReadTerminalSize() {
  winsize ws{};
  ScreenSize size = DefaultScreenSize;
  if (ioctl(TerminalFd, TIOCGWINSZ, &ws) == 0) {
    if (ws.ws_row > 0) size.Rows = ws.ws_row;
    if (ws.ws_col > 0) size.Columns = ws.ws_col;
  }
  // A terminal may say up to 65535 rows; the picture keeps fewer.
  if (size.Rows > LargestScreenSize.Rows) size.Rows = LargestScreenSize.Rows;
  if (size.Columns > LargestScreenSize.Columns) size.Columns = LargestScreenSize.Columns;
  return size;
}

int EndingSignal() { return EndSignal; }

bool StopPending() { return StopSignal != 0; }

bool TakeStop() { return TakeFlag(StopSignal); }

bool TakeContinue() { return TakeFlag(ContinueSignal); }

bool TakeScreenChange() { return TakeFlag(ScreenChanged); }

bool BreakPending() { return BreakSignal != 0; }

bool TakeBreak() { return TakeFlag(BreakSignal); }

void EnterProgramModes() {
  if (Terminal.Raw)
    EnterRawMode();
  else if (Terminal.LineFd >= 0)
    SetModes(Terminal.LineFd, Terminal.LineModes);
}

void StopProcess() {
  int other = Terminal.OtherFd;
  // Waits for the output to go out first, so the shell takes a quiet terminal.
  RestoreOther(false);
  if (Terminal.HaveOriginal) SetModes(TerminalFd, Terminal.Original);
  Terminal.OtherFd = other;    // its modes are ours again after the continue
  if (EndSignal != 0) return;  // ending instead
  RaiseDefault(SIGTSTP);
  // Running again.
  Handle(SIGTSTP);
  ContinueSignal = 1;
  SignalMark = 1;
  ScreenChanged = 1;
}

void TickWhileWriting(bool on) {
  if (on == Terminal.Ticking) return;
  Terminal.Ticking = on;
  itimerval every{};
  if (on) every.it_interval = every.it_value = timeval{0, TickMs * 1000};
  setitimer(ITIMER_REAL, &every, nullptr);
}

void StopBlockingWrites() {
  TickWhileWriting(false);
  int flags = fcntl(TerminalFd, F_GETFL);
  if (flags >= 0) fcntl(TerminalFd, F_SETFL, flags | O_NONBLOCK);
}

void EndBySignal(int signal) {
  RestoreTerminal();
  RaiseDefault(signal);
  std::_Exit(128 + signal);
}

void PlatformStart() {
  // The descriptor is the program's own, shared with nobody.
  TerminalFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (TerminalFd < 0) {
    std::fprintf(stderr, "linelist: needs a terminal: /dev/tty: %s\n", std::strerror(errno));
    std::exit(1);
  }
  // Kept above 0, 1 and 2: when standard input is closed, the terminal's own
  // descriptor must not pass for it.
  if (TerminalFd <= STDERR_FILENO) {
    int moved = fcntl(TerminalFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved >= 0) {
      close(TerminalFd);
      TerminalFd = moved;
    }
  }
  for (int signal : Watched) Handle(signal);
  struct sigaction tick {};
  tick.sa_handler = Tick;
  sigemptyset(&tick.sa_mask);
  sigaction(SIGALRM, &tick, nullptr);  // no SA_RESTART: the write returns
  // A launcher may leave signals blocked across exec; the waits would keep
  // them out for good. Those the program acts on are let in, now that each
  // has its handler.
  sigset_t acted;
  sigemptyset(&acted);
  for (int signal : Watched) sigaddset(&acted, signal);
  sigaddset(&acted, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &acted, nullptr);
  if (tcgetattr(TerminalFd, &Terminal.Original) == 0) Terminal.HaveOriginal = true;
  EnterRawMode();
}
