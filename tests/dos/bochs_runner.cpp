// Drives the scenarios of the table that can be typed ahead through
// LINELIST.COM on FreeDOS, booted from a copy of a FreeDOS boot floppy in
// Bochs: the one emulator here that enforces real-mode segment limits, so a
// node past 64 KiB is reached only if the program raised them, and again
// after someone else has put them back.
//
//   bochs_runner --image FLOPPY --dos DIR --work DIR --map LINELIST-MAP
//                [--part I/N] [--skip-note FILE] [--keep] TABLE.scn|DIR...
//                [-- NAME...]
//
// --part I/N takes every Nth scenario of the table from the Ith on, so that
// N machines can share it.
//
// Bochs takes no keys from here (its display is a VNC server nobody joins),
// so every key of a case is typed ahead into the BIOS's buffer (AID KEYS,
// 15 at most) before the shell starts the program, and only what the table
// expects at the end is checked: the last screen, the listing, the exit code
// and the bells, read back through port E9h (AID SHOW, AID HOOK's "L"),
// every fixture as it was and no key left in the buffer; the screens
// between the keys are shown as not checked. The programs and the batch
// are on A:, the copy of the floppy; the cases' fixtures on B:, a 2.88 MB
// floppy of their own.
// Each case runs twice: as it is, and then with AID MOVES resident, which
// makes a BIOS block move (int 15h AH=87h) before every keyboard call and so
// leaves the segments' limits at 64 KiB behind the program's back. AID HOOK
// says when the machine waits for a key: with every key typed ahead, the
// program then waits for one after its last, which fails that run; the runs
// after it get a boot of their own.
//
// Without Bochs or the floppy the runner says so in one line, also in the
// --skip-note file (ctest shows no skipped test's output), and ends as
// skipped (77). FREEDOS_IMAGE in the environment wins over --image.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "checks.h"
#include "command_line.h"
#include "dos_batch.h"
#include "dos_machine.h"
#include "dos_walk.h"
#include "scenario.h"
#include "verdict.h"

namespace fs = std::filesystem;

namespace {

// The DOS is FreeDOS, as on QEMU: the table's steps for it.
const std::string Platform = "freedos";
constexpr std::size_t BufferKeys = 15;  // the BIOS's keyboard buffer
const char* const BochsShare = "/usr/share/bochs";
// Each case as it is (P), then with the limits put back (M).
constexpr char Passes[] = {'P', 'M'};
// The one time the machine's clock starts at and every date on its disks
// is, whatever the host's clock says (2000-01-01 00:00 UTC), and the
// fixtures' serial number: every run of a table is the same run.
const char* const FixedTime = "946684800";
const char* const FixedZone = "TZ=UTC0";
const char* const FixedSerial = "20000101";

// Bochs with FreeDOS, as the table sees it: what AID RUN sets up or counts
// on QEMU (a memory block, a DOS version, critical errors, a filled screen,
// heap files sized to a block) it cannot have here.
RunnerMachine BochsMachine() {
  RunnerMachine machine = DosMachine(Platform);
  for (Feature f :
       {Feature::MemoryBlocks, Feature::DosVersions, Feature::CriticalErrors, Feature::CtrlCKey,
        Feature::ConsoleAtEnd, Feature::ScreenFill, Feature::HeapFiles})
    machine.Has.erase(f);
  return machine;
}

struct Case : DosPlan {
  std::vector<std::uint16_t> Keys;
};

// What AID SHOW reported after one run.
struct Report {
  int Code = -1;
  long Free = -1;    // paragraphs DOS had free, the program's block again
  int KeysLeft = 0;  // in the BIOS's keyboard buffer
  int Mode = 0, Columns = 80, Rows = 25, CursorRow = 0, CursorColumn = 0;
  std::vector<std::uint16_t> Cells;
};

// One case in one pass.
struct Run {
  Case* C = nullptr;
  char Pass = 'P';
  std::optional<Report> Shown;
  int Bells = 0;
  Failures Found;
  RunEnd End;
  std::string Name() const { return Pass + C->Dir; }
};

std::string KeysOf(const Case& c) {
  std::string words;
  char word[8];
  for (std::uint16_t key : c.Keys) {
    std::snprintf(word, sizeof word, " %04X", key);
    words += word;
  }
  return words;
}

// Why the case cannot be typed ahead, or "". The keys come from the DOS
// walk; only the checkpoint at the end can be taken.
std::string Shape(Case& c) {
  if (!SetupsOn(*c.S, Platform).empty())
    return "its machine set-up needs AID RUN, which waits for keys from the host";
  if (c.S->Stdin != Scenario::StdinTty) return "standard input is not the console";
  for (const DosWalk::Event& event : c.Walk.Events) {
    if (event.Press == nullptr) continue;
    if (event.Break) return "the break key cannot be typed ahead";
    c.Keys.push_back(BiosKey(*event.Press));
  }
  if (c.Keys.size() > BufferKeys) return "more keys than the BIOS's buffer holds";
  return "";
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last lines of a text, for a message.
std::string Tail(const std::string& text, int lines) {
  std::size_t at = text.size();
  while (at > 0 && text[at - 1] == '\n') --at;
  for (int n = 0; n < lines && at != std::string::npos && at > 0; ++n)
    at = text.rfind('\n', at - 1);
  return text.substr(at == std::string::npos ? 0 : at + 1);
}

// The faults Bochs logged for an access past a segment's limit.
int LimitFaults(const fs::path& log) {
  std::ifstream in(log);
  int faults = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("beyond limit") != std::string::npos) ++faults;
  return faults;
}

// A: the copy of the floppy with the programs and a batch file that runs
// the runs given in order; B: the fixtures of their cases.
void MakeDisks(const fs::path& image, const fs::path& work, const fs::path& dosDir,
               const std::vector<Run*>& runs) {
  std::string batch = "@ECHO OFF\r\n\\AID HOOK\r\n";
  std::vector<Case*> cases;
  bool moving = false;
  for (Run* run : runs) {
    if (run->Pass == 'M' && !moving) batch += "\\AID MOVES\r\n";
    moving = moving || run->Pass == 'M';
    batch += "B:\r\nCD \\" + run->C->Dir + "\r\nA:\\AID KEYS" + KeysOf(*run->C) +
             "\r\nA:\\LINELIST.COM\r\nA:\\AID SHOW " + run->Name() + " %ERRORLEVEL%\r\nA:\r\n";
    if (std::find(cases.begin(), cases.end(), run->C) == cases.end()) cases.push_back(run->C);
  }
  batch += "\\AID QUIT\r\n";
  WriteText(work / "AUTOEXEC.BAT", batch);
  fs::copy_file(image, work / "COPY.IMG", fs::copy_options::overwrite_existing);
  fs::permissions(work / "COPY.IMG", fs::perms::owner_read | fs::perms::owner_write);
  RunTool({"mcopy", "-o", "-i", (work / "COPY.IMG").string(), (work / "AUTOEXEC.BAT").string(),
           (dosDir / "LINELIST.COM").string(), (dosDir / "AID.COM").string(), "::/"});
  fs::remove(work / "FIXTURES.IMG");
  RunTool({"mformat", "-C", "-f", "2880", "-N", FixedSerial, "-i", (work / "FIXTURES.IMG").string(),
           "::"});
  std::vector<std::string> mcopy = {"mcopy", "-s", "-i", (work / "FIXTURES.IMG").string()};
  for (const Case* c : cases) mcopy.push_back((work / "tree" / c->Dir).string());
  mcopy.push_back("::/");
  RunTool(mcopy);
}

// ------------------------------------------------------------ starting Bochs

// Bochs's configuration: every device that would reach the host named, so
// that nothing installed or inherited changes what it does. The PC speaker
// is left out altogether: while any sound device is there, Bochs opens the
// default sound driver (ALSA) whether the speaker is enabled or not, and
// with no sound card its mixer thread clears a buffer by a length it never
// set, which fortify ends as a buffer overflow. The game port would open
// the host's joystick. The display is the VNC server, which needs no
// display of the host and waits for nobody. Guest time is instructions
// (sync=none), and nothing runs by the host's time: not the display's
// updates (realtime=0), not the clock, which starts at FixedTime.
std::string Configuration() {
  std::string share = BochsShare;
  return "megs: 16\n"
         "romimage: file=" +
         share +
         "/BIOS-bochs-latest\n"
         "vgaromimage: file=" +
         share +
         "/VGABIOS-lgpl-latest\n"
         "plugin_ctrl: speaker=0, gameport=0\n"
         "sound: driver=dummy\n"
         "floppya: 1_44=COPY.IMG, status=inserted\n"
         "floppyb: 2_88=FIXTURES.IMG, status=inserted\n"
         "boot: floppy\n"
         "log: bochs.log\n"
         "panic: action=fatal\n"
         "cpu: count=1, ips=50000000, reset_on_triple_fault=0\n"
         "clock: sync=none, time0=" +
         std::string(FixedTime) +
         "\n"
         "port_e9_hack: enabled=1\n"
         "mouse: enabled=0\n"
         "vga: realtime=0\n"
         "display_library: rfb, options=\"timeout=0\"\n";
}

// The program a command names, found on PATH as a shell would, or "".
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

bool WriteSmall(const char* file, const std::string& text) {
  int fd = open(file, O_WRONLY | O_CLOEXEC);
  bool written =
      fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) close(fd);
  return written;
}

// In the child: a network of its own, so that the display's port is
// nobody else's and open to nobody (Bochs listens on every address): a
// network namespace, or, for a user who may not make one, one inside a
// user namespace of its own in which the user stays who it is. False when
// the system allows neither.
bool OwnNetwork() {
  if (unshare(CLONE_NEWNET) == 0) return true;
  std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  if (!WriteSmall("/proc/self/setgroups", "deny") ||
      !WriteSmall("/proc/self/uid_map", uid + " " + uid + " 1\n") ||
      !WriteSmall("/proc/self/gid_map", gid + " " + gid + " 1\n")) {
    std::fputs("bochs_runner: cannot map the user into its namespace\n", stderr);
    _exit(127);
  }
  return true;
}

// Bochs's VNC server takes the first free port from 5900 on, binding with
// SO_REUSEADDR: two that start at once can both bind one port, and the one
// whose listen then fails gives up on every other port. Where Bochs shares
// the network with others, its start waits for theirs: a name in the
// abstract socket space, which is per network as the ports are, held from
// before the start until Bochs listens (or has ended).
class DisplayLock {
 public:
  DisplayLock() {
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const char id[] = "linelist-tests-bochs-display";
    std::memcpy(name.sun_path + 1, id, sizeof id - 1);
    socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sizeof id);
    for (;;) {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd_ < 0) throw std::runtime_error("socket failed");
      if (bind(fd_, reinterpret_cast<sockaddr*>(&name), size) == 0) return;
      close(fd_);
      fd_ = -1;
      if (errno != EADDRINUSE) throw std::runtime_error("cannot take the display lock");
      // Another runner's Bochs is starting: it lets go once it listens.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~DisplayLock() { Release(); }
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Bochs's display is up, or will never be: it listens, or it gave up.
bool DisplaySettled(const fs::path& log) {
  std::string text = ReadText(log);
  return text.find("listening for connections on port") != std::string::npos ||
         text.find("RFB could not bind") != std::string::npos;
}

// A started Bochs: its standard output (port E9h) and the process.
struct Bochs {
  pid_t Pid = -1;
  int Out = -1;
  bool OwnNetwork = false;
};

// Starts Bochs in work on its configuration. It inherits nothing that could
// change its course: no environment but PATH (which its wrapper script
// needs) and the zone its clock is read in, standard input from /dev/null,
// standard error into work/bochs.stderr, and it ends with the runner.
Bochs StartBochs(const fs::path& work, const std::string& program) {
  WriteText(work / "bochsrc", Configuration());
  WriteText(work / "commands", "c\n");  // the debugger stops at once: go on
  int out[2], told[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(told, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int in = open("/dev/null", O_RDONLY);
    int err = open((work / "bochs.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(work.c_str()) != 0 || in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 ||
        dup2(err, 2) < 0)
      _exit(127);
    char own = OwnNetwork() ? 'n' : 's';
    if (write(told[1], &own, 1) != 1) _exit(127);
    char* argv[] = {const_cast<char*>("bochs"),
                    const_cast<char*>("-q"),
                    const_cast<char*>("-f"),
                    const_cast<char*>("bochsrc"),
                    const_cast<char*>("-rc"),
                    const_cast<char*>("commands"),
                    nullptr};
    char* envp[] = {path.data(), const_cast<char*>(FixedZone), nullptr};
    execve(program.c_str(), argv, envp);
    std::perror("bochs_runner: cannot start Bochs");
    _exit(127);
  }
  close(out[1]);
  close(told[1]);
  char own = 0;
  ssize_t got = read(told[0], &own, 1);
  close(told[0]);
  return {child, out[0], got == 1 && own == 'n'};
}

std::string ShowStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  return "wait status " + std::to_string(status);
}

// ------------------------------------------------------------ one boot

// What one boot did with its runs, in order.
struct BootEnd {
  std::size_t Done = 0;  // runs reported
  bool Quit = false;     // the machine reached AID QUIT
  bool Waited = false;   // run Done waited for a key after its last
  std::string Ended;     // Bochs ended before: how, and what it said
};

// Takes one line the machine wrote: "S PASSDIR CODE FREE KEYS", then "V mode
// columns rows row column" and a "C" line of cells for every row; "L" for a
// bell, "W" for a wait for a key, "?" for AID's own trouble, "Q" at the end.
void TakeLine(const std::string& line, const std::vector<Run*>& runs, BootEnd& end) {
  std::istringstream words(line);
  std::string kind;
  words >> kind;
  Run* current = end.Done < runs.size() ? runs[end.Done] : nullptr;
  Run* shown = end.Done > 0 ? runs[end.Done - 1] : nullptr;
  if (kind == "Q") {
    end.Quit = true;
  } else if (kind == "W") {
    end.Waited = current != nullptr;
  } else if (kind == "L" && current != nullptr) {
    ++current->Bells;
  } else if (kind == "S" && current != nullptr) {
    std::string name;
    Report report;
    words >> name >> report.Code >> report.Free >> report.KeysLeft;
    if (name != current->Name()) current->Found.Add("the machine reported " + Quote(name));
    current->Shown = report;
    ++end.Done;
  } else if (kind == "V" && shown != nullptr && shown->Shown) {
    Report& r = *shown->Shown;
    words >> r.Mode >> r.Columns >> r.Rows >> r.CursorRow >> r.CursorColumn;
  } else if (kind.size() >= 1 && kind[0] == 'C' && shown != nullptr && shown->Shown) {
    for (std::size_t at = 1; at + 4 <= line.size(); at += 4)
      shown->Shown->Cells.push_back(
          static_cast<std::uint16_t>(std::stoul(line.substr(at, 4), nullptr, 16)));
  } else if (kind == "?" && current != nullptr) {
    current->Found.Add("AID said: " + line);
  }
}

// Boots A: and B: as made for runs and reads what the machine says until
// AID QUIT, a wait for a key (the run then waiting cannot go on), or the end
// of Bochs.
BootEnd Boot(const fs::path& work, const std::string& program, const std::vector<Run*>& runs) {
  BootEnd end;
  Bochs bochs;
  {
    // Taken before the start: whether Bochs got a network of its own is known
    // only once it has started.
    DisplayLock lock;
    bochs = StartBochs(work, program);
    if (bochs.OwnNetwork) lock.Release();
    std::string pending;
    for (;;) {
      if (lock.Held() && DisplaySettled(work / "bochs.log")) lock.Release();
      pollfd p{bochs.Out, POLLIN, 0};
      // While the lock is held its log is looked at again now and then;
      // otherwise the machine's own words are all there is to wait for.
      if (poll(&p, 1, lock.Held() ? 10 : -1) <= 0) continue;
      char bytes[4096];
      ssize_t n = read(bochs.Out, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(bytes, static_cast<std::size_t>(n));
      for (std::size_t at; (at = pending.find('\n')) != std::string::npos;) {
        TakeLine(pending.substr(0, at), runs, end);
        pending.erase(0, at + 1);
      }
      if (end.Quit || end.Waited) break;
    }
  }
  int status = 0;
  if (end.Quit || end.Waited) {
    kill(bochs.Pid, SIGKILL);
    waitpid(bochs.Pid, &status, 0);
  } else {
    // Its output closed: Bochs has ended, or is about to.
    waitpid(bochs.Pid, &status, 0);
    end.Ended = "Bochs ended before AID QUIT (" + ShowStatus(status) + "); it said:\n" +
                Tail(ReadText(work / "bochs.stderr"), 12) + "\nits log ends:\n" +
                Tail(ReadText(work / "bochs.log"), 6);
  }
  close(bochs.Out);
  return end;
}

// ------------------------------------------------------------ the checks

// What AID SHOW told of the run's end; the rest is the judge's.
void Take(Run& run) {
  const Report& report = *run.Shown;
  if (report.Cells.size() != static_cast<std::size_t>(report.Rows * report.Columns))
    return run.Found.Add("the screen came back incomplete");
  run.End.How = RunEnd::Ended;
  run.End.Screen = PcTextShot(report.Cells.data(), report.Rows, report.Columns, report.CursorRow,
                              report.CursorColumn, report.Mode);
  run.End.Exit.Code = report.Code;
  run.End.Bells = run.Bells;
  if (report.KeysLeft != 0)
    run.Found.Add("it left " + std::to_string(report.KeysLeft) +
                  " of the keys typed ahead in the BIOS's buffer");
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<RunnerArgs> args = ReadRunnerArgs(
      argc, argv, {"--image", "--dos", "--work", "--map", "--part", "--skip-note"}, {"--keep"});
  int part = 1, parts = 1;
  if (args && !ReadPart(*args, part, parts)) args.reset();
  if (!args || args->Value("--dos").empty() || args->Value("--work").empty() ||
      args->Value("--map").empty()) {
    std::cerr << "usage: bochs_runner --image FLOPPY --dos DIR --work DIR --map LINELIST-MAP "
                 "[--part I/N] [--skip-note FILE] [--keep] TABLE.scn|DIR... [-- NAME...]\n";
    return 2;
  }
  fs::path image = FreeDosFloppy(*args), dosDir = args->Value("--dos"),
           work = args->Value("--work");
  try {
    const std::string program = OnPath("bochs");
    std::string why;
    if (program.empty() || !fs::exists(fs::path(BochsShare) / "BIOS-bochs-latest") ||
        !fs::exists(fs::path(BochsShare) / "VGABIOS-lgpl-latest"))
      why = "no Bochs (Debian packages bochs, bochsbios, vgabios)";
    else
      why = NoFloppy(image);
    if (!why.empty()) return SkipMachine("Bochs cases", why, *args);
    const std::vector<Scenario> scenarios = ReadTables(args->Tables);
    const std::size_t capacity = HeapCapacity(args->Value("--map"));
    // mtools date what they write by these.
    setenv("SOURCE_DATE_EPOCH", FixedTime, 1);
    putenv(const_cast<char*>(FixedZone));
    fs::remove_all(work);
    fs::create_directories(work / "tree");
    work = fs::canonical(work);

    const RunnerMachine machine = BochsMachine();
    Tally tally("bochs");
    std::vector<Case> cases = MakePlans<Case>(scenarios, *args, part, parts, machine, Platform,
                                              work / "tree", capacity, tally, Shape);
    if (cases.empty()) return tally.Finish();

    std::vector<Run> runs;
    for (char pass : Passes)
      for (Case& c : cases) {
        Run run{&c, pass, {}, 0, {}, {}};
        run.Found.File = c.S->File;
        for (const Checkpoint& checkpoint : c.Walk.Order.Checkpoints)
          if (!checkpoint.AtEnd) {
            run.Found.Unchecked.push_back("the screens between the keys (all are typed ahead)");
            break;
          }
        runs.push_back(std::move(run));
      }
    std::vector<Run*> items;
    for (Run& run : runs) items.push_back(&run);
    int faults = 0;
    auto start = std::chrono::steady_clock::now();
    // One boot for all; should a run wait for a key after its last, it fails
    // and the ones after it get a boot of their own.
    RunInStarts<Run>(items, [&](const std::vector<Run*>& pending) -> std::size_t {
      MakeDisks(image, work, dosDir, pending);
      BootEnd end = Boot(work, program, pending);
      faults += LimitFaults(work / "bochs.log");
      std::size_t done = end.Done;
      if (end.Waited) {
        RunEnd& waits = pending[done++]->End;
        waits.How = RunEnd::Waits;
        waits.Beyond[EndPart::Screen] = "the machine is stopped where it waits, its screen unread";
      } else if (!end.Quit)
        std::cout << end.Ended << "\n";
      if (!end.Quit && !end.Waited && done > 0 && done < pending.size())
        pending[done++]->Found.Add("Bochs ended while it ran (above)");
      // The program only reads: every fixture as it was, nothing new.
      fs::path back = work / "back";
      for (std::size_t i = 0; i < done; ++i) {
        Run& run = *pending[i];
        fs::remove_all(back);
        fs::create_directories(back);
        RunTool({"mcopy", "-s", "-n", "-i", (work / "FIXTURES.IMG").string(), "::/" + run.C->Dir,
                 back.string()});
        if (run.Shown) Take(run);
        run.End.Fixtures = (back / run.C->Dir).string();
        run.End.FoldCase = true;
        JudgeEnd(*run.C->S, run.C->Steps, EndCheckpoint(*run.C), run.C->Made, run.End, run.Found);
      }
      return done;
    });
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "Bochs: " << static_cast<int>(seconds) << " s, " << faults
              << " accesses past a segment's limit\n";
    for (Run& run : runs) {
      Scenario named = *run.C->S;
      if (run.Pass == 'M') named.Name += " (limits put back)";
      tally.Judge(named, run.Found);
      if (run.Shown && run.Shown->Free > 0x1000)
        std::cout << "  its heap: " << capacity + (run.Shown->Free - 0x1000) * 16
                  << " bytes, in a block of " << run.Shown->Free * 16 << "\n";
    }
    int code = tally.Finish();
    if (!args->Has("--keep") && code == 0) fs::remove_all(work);
    return code;
  } catch (const std::exception& error) {
    std::cerr << "bochs_runner: " << error.what() << "\n";
    return 2;
  }
}
