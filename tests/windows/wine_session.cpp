#include "wine_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

// What a Wine thread reads from its pipes to the server: a wake-up of 16
// bytes while it waits (for an object, or for the console to serve it), a
// reply of 64 while the server serves a request.
constexpr long WakeUpBytes = 16;
// How long the end of Wine's console is waited for at most, as every wait
// of the runner.
constexpr int ConsolePatience = 180;

[[noreturn]] void Die(const char* what) { DieInChild("wine session", what); }

// The processes of a session as /proc shows them: the process, its name and
// the state, system call, first and third argument of each of its threads.
struct ThreadState {
  char State = 0;
  long Call = -1;
  long Argument = -1;
  long Count = -1;  // a read's byte count
};

// What /proc/PID/stat says of a process: its name, state and session.
struct ProcessStat {
  std::string Name;
  char State = 0;  // 0: gone
  long Session = -1;

  bool Live() const { return State != 0 && State != 'Z'; }
};

ProcessStat StatOf(pid_t pid) {
  ProcessStat of;
  std::string stat = ReadProc(pid, "stat");
  std::size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
    return of;
  of.Name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  long parent = 0, group = 0;
  rest >> of.State >> parent >> group >> of.Session;
  return of;
}

// Whether pid is a live process with this name whose working directory is
// directory.
bool InDirectory(pid_t pid, const std::string& directory, const std::string& name) {
  ProcessStat stat = StatOf(pid);
  if (stat.Name != name || !stat.Live()) return false;
  char cwd[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/cwd";
  ssize_t n = readlink(link.c_str(), cwd, sizeof cwd - 1);
  return n > 0 && std::string(cwd, static_cast<std::size_t>(n)) == directory;
}

// The first process in /proc that matches, or -1.
template <typename Matches>
pid_t FindProcess(Matches matches) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    if (matches(static_cast<pid_t>(pid))) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  closedir(proc);
  return found;
}

// The first live process with this name working in directory, or -1.
pid_t FindInDirectory(const std::string& directory, const std::string& name) {
  return FindProcess([&](pid_t pid) { return InDirectory(pid, directory, name); });
}

// Whether pid is a live Wine server whose environment names prefix (the
// entry "WINEPREFIX=...").
bool ServesPrefix(pid_t pid, const std::string& prefix) {
  ProcessStat stat = StatOf(pid);
  if (stat.Name.rfind("wineserver", 0) != 0 || !stat.Live()) return false;
  std::string environment = ReadProc(pid, "environ");
  for (std::size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
    if (environment.compare(at, prefix.size() + 1, prefix + '\0') == 0) return true;
    if (environment.find('\0', at) == std::string::npos) break;
  }
  return false;
}

// Whether pid is a live process of session with this name.
bool InSession(pid_t pid, pid_t session, const std::string& name) {
  ProcessStat stat = StatOf(pid);
  return stat.Name == name && stat.Session == session && stat.Live();
}

// The first live process of session with this name, or -1.
pid_t FindInSession(pid_t session, const std::string& name) {
  return FindProcess([&](pid_t pid) { return InSession(pid, session, name); });
}

std::vector<ThreadState> Threads(pid_t pid) {
  std::vector<ThreadState> threads;
  std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(base.c_str());
  if (tasks == nullptr) return threads;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::string dir = std::string("task/") + entry->d_name;
    std::string stat = ReadProc(pid, dir + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    ThreadState thread;
    thread.State = stat[close + 2];
    std::istringstream call(ReadProc(pid, dir + "/syscall"));
    std::string argument, buffer, count;
    if (call >> thread.Call >> argument >> buffer >> count) {
      thread.Argument = std::strtol(argument.c_str(), nullptr, 16);
      thread.Count = std::strtol(count.c_str(), nullptr, 16);
    }
    threads.push_back(thread);
  }
  closedir(tasks);
  return threads;
}

}  // namespace

WineSession::WineSession(const WineSetup& setup, Sink sink)
    : TerminalSession(setup.Rows, setup.Columns, std::move(sink)), directory_(setup.Directory) {
  for (const std::string& entry : setup.Environment)
    if (entry.rfind("WINEPREFIX=", 0) == 0) prefix_ = entry;
  termios modes{};
  tcgetattr(pty_.Slave, &modes);
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  tcsetattr(pty_.Slave, TCSANOW, &modes);

  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> arguments = setup.Arguments;
  arguments.insert(arguments.begin(), setup.Loader);
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = setup.Environment;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  leader_ = fork();
  if (leader_ < 0) throw std::runtime_error("fork");
  if (leader_ == 0) {
    DefaultSignals();
    if (setsid() < 0) Die("setsid");
    int tty = open(pty_.SlaveName.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) Die("controlling terminal");
    if (dup2(tty, 0) < 0 || dup2(tty, 1) < 0 || dup2(err[1], 2) < 0) Die("dup2");
    close_range(3, ~0u, 0);
    if (chdir(setup.Directory.c_str()) != 0) Die("chdir");
    execve(argv[0], argv.data(), envp.data());
    Die("execve");
  }
  close(err[1]);
  stderrFd_ = err[0];
  SetNonBlocking(stderrFd_);
}

WineSession::~WineSession() {
  if (!exited_ && leader_ > 0) {
    kill(-leader_, SIGKILL);
    waitpid(leader_, nullptr, 0);
  }
  // What is left of the session, such as Wine's console.
  for (const char* name : {"linelist.exe", "conhost.exe"}) {
    pid_t left = FindInSession(leader_, name);
    if (left > 0) kill(left, SIGKILL);
  }
  if (program_ > 0 && InDirectory(program_, directory_, "linelist.exe")) kill(program_, SIGKILL);
  if (stderrFd_ >= 0) close(stderrFd_);
}

void WineSession::Drain() {
  ReadReady(pty_.Master, SIZE_MAX,
            [this](const char* bytes, std::size_t count) { Show(bytes, count); });
  ReadReady(stderrFd_, SIZE_MAX,
            [this](const char* bytes, std::size_t count) { stderr_.append(bytes, count); });
  if (!exited_ && waitpid(leader_, &status_, WNOHANG) == leader_) {
    exited_ = true;
    // Wine's console ends with the session; what it still draws counts. It
    // is waited for as long as anything (a console that never ends is let
    // be then, and what the terminal shows judged as it is).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ConsolePatience);
    while (FindInSession(leader_, "conhost.exe") > 0 && std::chrono::steady_clock::now() < deadline)
      Pump(5);
    Drain();
  }
}

void WineSession::Pump(int timeoutMs) {
  pollfd fds[] = {{pty_.Master, POLLIN, 0}, {stderrFd_, POLLIN, 0}};
  poll(fds, 2, timeoutMs);
  Drain();
}

// A scan of /proc is dear on a busy machine: a process found is kept while
// it lasts (the harness may start the program again).
void WineSession::FindProcesses() {
  if (program_ < 0 || !InDirectory(program_, directory_, "linelist.exe")) {
    program_ = FindInSession(leader_, "linelist.exe");
    // Wine starts a program that ignores Ctrl-C (as a parent handed on) in
    // a session of its own; it works in the run's directory all the same.
    if (program_ < 0) program_ = FindInDirectory(directory_, "linelist.exe");
  }
  programSeen_ = programSeen_ || program_ > 0;
  if (console_ < 0 || !InSession(console_, leader_, "conhost.exe"))
    console_ = FindInSession(leader_, "conhost.exe");
  if (server_ < 0 || !ServesPrefix(server_, prefix_))
    server_ = FindProcess([this](pid_t pid) { return ServesPrefix(pid, prefix_); });
}

namespace {

// Every thread of the process asleep, one in a wait on Wine's server, which
// is where a wait for console input or a file's read blocks, and none held
// up by a request the server has not answered yet.
bool WaitsOnServer(pid_t pid) {
  std::vector<ThreadState> threads = Threads(pid);
  bool waits = false;
  for (const ThreadState& t : threads) {
    if (t.State != 'S') return false;
    bool onServer = t.Call == 0 && DescriptorTarget(pid, t.Argument).rfind("pipe:", 0) == 0;
    if (onServer && t.Count != WakeUpBytes) return false;
    waits = waits || onServer;
  }
  return waits;
}

// Whether the process holds a file of directory open.
bool HoldsFileIn(pid_t pid, const std::string& directory) {
  std::string base = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(base.c_str());
  if (fds == nullptr) return false;
  bool holds = false;
  while (dirent* entry = readdir(fds))
    if (entry->d_name[0] != '.' &&
        DescriptorTarget(pid, std::strtol(entry->d_name, nullptr, 10)).rfind(directory + "/", 0) ==
            0)
      holds = true;
  closedir(fds);
  return holds;
}

// Every thread of the process asleep.
bool Asleep(pid_t pid) {
  std::vector<ThreadState> threads = Threads(pid);
  return !threads.empty() && std::all_of(threads.begin(), threads.end(),
                                         [](const ThreadState& t) { return t.State == 'S'; });
}

// Every process of the session asleep (the harness, which may be feeding
// the program's standard input, among them); one that has ended is let be.
bool SessionAsleep(pid_t session) {
  bool asleep = true;
  FindProcess([&](pid_t pid) {
    ProcessStat stat = StatOf(pid);
    if (stat.Session != session || !stat.Live()) return false;
    asleep = Asleep(pid);
    return !asleep;  // the first one awake ends the look
  });
  return asleep;
}

}  // namespace

// A thread that is woken is running at once as /proc sees it, so asleep
// everywhere means nothing in flight: the program waits on the server and
// sends nothing, the server has every request answered (a console request
// of the program it hands to the console and wakes it, all in one go), the
// harness feeds no standard input, and the console, which writes the
// screen to the terminal before it answers, waits for the terminal with
// every key taken.
bool WineSession::Idle() {
  if (exited_ || TypedUnread()) return false;
  FindProcesses();
  if (program_ < 0 || console_ < 0 || !WaitsOnServer(program_)) return false;
  if (server_ < 0 || !Asleep(server_) || !SessionAsleep(leader_)) return false;
  // The console asleep too, one of its threads in a read of the terminal:
  // it has taken every key typed so far.
  bool readsTerminal = false;
  for (const ThreadState& t : Threads(console_)) {
    if (t.State != 'S') return false;
    if (t.Call == 0 && DescriptorTarget(console_, t.Argument) == pty_.SlaveName)
      readsTerminal = true;
  }
  return readsTerminal;
}

// The look is exact (Idle), so one look says it; a second one after reading
// the terminal again makes sure nothing came between.
bool WineSession::WaitIdle(int timeoutSeconds, bool) { return WaitSettled(timeoutSeconds, 0); }

std::string WineSession::Ended() const {
  return "the harness ended (wait status " + std::to_string(status_) +
         "); Wine said: " + Quote(stderr_.substr(0, 300));
}

bool WineSession::WaitSettled(int timeoutSeconds, int settleMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    Drain();
    if (exited_) return true;
    if (Idle()) {
      std::size_t mark = OutputBytes();
      Pump(settleMs);
      if (!exited_ && OutputBytes() == mark && Idle()) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    Pump(3);
  }
}

bool WineSession::ReadingElsewhere() {
  if (exited_) return false;
  FindProcesses();
  // The file open, every thread asleep, one of them in a poll of its own:
  // Wine waits for a named pipe's bytes in the program, not on its server.
  if (program_ < 0 || !HoldsFileIn(program_, directory_)) return false;
  bool polls = false;
  for (const ThreadState& t : Threads(program_)) {
    if (t.State != 'S') return false;
    polls = polls || t.Call == SYS_poll || t.Call == SYS_ppoll;
  }
  return polls;
}

void WineSession::HoldListing() {
  FindProcesses();
  if (program_ < 0) {
    holdProblem_ = "no program to hold";
    return;
  }
  hold_ = std::make_unique<ListingHold>(program_, directory_);
}

void WineSession::Type(const std::vector<std::uint8_t>& bytes) {
  bool breaks = std::find(bytes.begin(), bytes.end(), 0x03) != bytes.end();
  // Every wait here is for the program's own progress: the patience is the
  // hold's, which ends it on a program that never gets there.
  if (hold_ && breaks) WaitUntil(*this, 600, [this] { return hold_->Held() || hold_->Done(); });
  TypeAt(pty_, bytes);
  if (hold_ && breaks) {
    hold_->Let();
    WaitUntil(*this, 600, [this] { return hold_->Done(); });
    holdProblem_ = hold_->Problem();
    hold_.reset();
  }
  // The terminal's interrupt reaches the processes of its session, as
  // SIGINT, which Wine turns into their Ctrl-C; Windows' console gives it to
  // every process on it. A program that Wine started in a session of its
  // own (as it starts one that ignores Ctrl-C as handed on) gets it here.
  if (!breaks) return;
  FindProcesses();
  if (program_ > 0 && !InSession(program_, leader_, "linelist.exe")) kill(program_, SIGINT);
}
