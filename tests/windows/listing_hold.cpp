#include "listing_hold.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "pty_pair.h"

namespace {

// The program shows a long listing every 50 ms of its clock: held for twice
// that at the end of its load, it shows at the listing's first scroll.
constexpr auto ShowInterval = std::chrono::milliseconds(100);
// How long the hold waits for the program at most: only a program that
// never lists, or a break handler that never ends, takes it.
constexpr auto Patience = std::chrono::seconds(180);
constexpr int SyscallStop = SIGTRAP | 0x80;

// One stop of a traced thread, or none yet.
struct Stop {
  bool Seen = false;
  bool Ended = false;  // the thread has ended
  int Signal = 0;      // a signal to hand on when it goes on
  int Event = 0;       // a PTRACE_EVENT_*
  bool Syscall = false;
};

}  // namespace

ListingHold::ListingHold(pid_t pid, std::string directory)
    : pid_(pid), directory_(std::move(directory)), tracer_([this] { Follow(); }) {}

ListingHold::~ListingHold() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  tracer_.join();
}

void ListingHold::Let() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    let_ = true;
  }
  changed_.notify_all();
}

std::string ListingHold::Problem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problem_;
}

void ListingHold::Fail(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (problem_.empty()) problem_ = what;
}

void ListingHold::Follow() {
  const pid_t main = pid_;
  bool mainStopped = false;
  auto stopping = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  };
  // The next stop of tid, looked for until the hold's patience runs out or
  // (heeding) the hold ends; Seen stays false then. Only a look: the thread
  // goes on in its own time.
  auto next = [&](pid_t tid, bool heeding) {
    Stop stop;
    auto deadline = std::chrono::steady_clock::now() + Patience;
    for (;;) {
      int status = 0;
      pid_t got = waitpid(tid, &status, __WALL | WNOHANG);
      if (got == tid) {
        stop.Seen = true;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
          stop.Ended = true;
        } else if (WIFSTOPPED(status)) {
          int signal = WSTOPSIG(status);
          stop.Event = status >> 16;
          stop.Syscall = signal == SyscallStop;
          if (!stop.Syscall && stop.Event == 0) stop.Signal = signal;
        }
        if (tid == main) mainStopped = !stop.Ended;
        return stop;
      }
      if (got < 0 && errno != EINTR) {
        stop.Seen = stop.Ended = true;
        return stop;
      }
      if ((heeding && stopping()) || std::chrono::steady_clock::now() > deadline) return stop;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  auto resume = [&](int request, pid_t tid, int signal) {
    if (tid == main) mainStopped = false;
    ptrace(static_cast<__ptrace_request>(request), tid, 0, signal);
  };
  // A thread the program started meanwhile, traced from its start: let go.
  auto release = [&](pid_t tid) {
    unsigned long id = 0;
    ptrace(PTRACE_GETEVENTMSG, tid, 0, &id);
    pid_t started = static_cast<pid_t>(id);
    if (started > 0 && next(started, false).Seen) ptrace(PTRACE_DETACH, started, 0, 0);
  };
  auto letGo = [&](const std::string& problem) {
    if (!problem.empty()) Fail(problem);
    if (!mainStopped && ptrace(PTRACE_INTERRUPT, main, 0, 0) == 0) next(main, false);
    if (mainStopped) ptrace(PTRACE_DETACH, main, 0, 0);
    state_ = Gone;
    changed_.notify_all();
  };

  if (ptrace(PTRACE_SEIZE, main, 0, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE) != 0) {
    Fail(std::string("cannot trace the program (ptrace: ") + std::strerror(errno) + ")");
    state_ = Gone;
    changed_.notify_all();
    return;
  }
  // 1. Every system call through to the end of the load, and on to the
  // first call of the listing: the show of its first screen.
  if (ptrace(PTRACE_INTERRUPT, main, 0, 0) != 0) return letGo("ptrace interrupt failed");
  bool closing = false, loaded = false;
  for (;;) {
    Stop stop = next(main, true);
    if (!stop.Seen) return letGo(stopping() ? "" : "the program never closed its file");
    if (stop.Ended) return letGo("the program ended before its listing");
    if (stop.Event == PTRACE_EVENT_CLONE) release(main);
    if (stop.Syscall) {
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, main, sizeof info, &info);
      bool entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
      if (entry && loaded) break;
      if (entry && info.entry.nr == SYS_close) {
        closing = DescriptorTarget(main, static_cast<long>(info.entry.args[0]))
                      .rfind(directory_ + "/", 0) == 0;
      } else if (!entry && closing) {
        closing = false;
        loaded = true;
        // 2. Kept here until the listing's first scroll is due to show.
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, ShowInterval, [this] { return stop_; })) {
          lock.unlock();
          return letGo("");
        }
      }
    }
    resume(PTRACE_SYSCALL, main, stop.Signal);
  }
  state_ = Holding;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return let_ || stop_; });
    if (stop_) {
      lock.unlock();
      return letGo("");
    }
  }
  // 3. On to the break handler's thread; the main thread waits at its start
  // until it has ended.
  state_ = Letting;
  resume(PTRACE_CONT, main, 0);
  pid_t handler = -1;
  for (;;) {
    Stop stop = next(main, false);
    if (!stop.Seen) return letGo("the break never reached the program");
    if (stop.Ended) break;  // ended by its handler: nothing left to hold
    if (stop.Event == PTRACE_EVENT_CLONE) {
      unsigned long id = 0;
      ptrace(PTRACE_GETEVENTMSG, main, 0, &id);
      handler = static_cast<pid_t>(id);
      break;
    }
    resume(PTRACE_CONT, main, stop.Signal);
  }
  while (handler > 0) {
    Stop stop = next(handler, false);
    if (!stop.Seen) return letGo("the break handler's thread did not end");
    if (stop.Ended) break;
    // Its first stop (traced from its start), a signal, a thread of its own.
    if (stop.Event == PTRACE_EVENT_CLONE) release(handler);
    ptrace(PTRACE_CONT, handler, 0, stop.Signal);
  }
  letGo("");
}
