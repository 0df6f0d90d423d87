// Drives a few scenarios of the table through LINELIST.COM on FreeDOS,
// booted from a copy of a FreeDOS boot floppy in Bochs: the one emulator
// here that enforces real-mode segment limits, so a node past 64 KiB is
// reached only if the program raised them, and again after someone else
// has put them back.
//
//   bochs_runner --image FLOPPY --dos DIR --work DIR --map LINELIST-MAP
//                [--keep] TABLE.scn|DIR... [-- NAME...]
//
// Bochs takes no keys from here (its display is a VNC server nobody joins),
// so every key of a case is typed ahead into the BIOS's buffer (AID KEYS,
// 15 at most) before the shell starts the program, and only what the table
// expects at the end is checked: the last screen, the listing and the exit
// code, read back through port E9h (AID SHOW). Each case runs twice in one
// boot: as it is, and then with AID MOVES resident, which makes a BIOS
// block move (int 15h AH=87h) before every keyboard call and so leaves the
// segments' limits at 64 KiB behind the program's back.
//
// Without Bochs or the floppy the runner says so in one line and ends as
// skipped (77). FREEDOS_IMAGE in the environment wins over --image.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "checks.h"
#include "command_line.h"
#include "dos_machine.h"
#include "dos_walk.h"
#include "scenario.h"
#include "verdict.h"

namespace fs = std::filesystem;

namespace {

// The DOS is FreeDOS, as on QEMU: the table's steps for it.
const std::string Platform = "freedos";
constexpr std::size_t BufferKeys = 15;  // the BIOS's keyboard buffer
constexpr int BootSeconds = 240;
const char* const BochsShare = "/usr/share/bochs";

struct Case {
  const Scenario* S = nullptr;
  std::vector<const Step*> Steps;
  DosWalk Walk;
  std::vector<std::uint16_t> Keys;
  std::string Dir;
  MadeFixtures Made;
};

// What AID SHOW reported after one run.
struct Report {
  int Code = -1;
  long Free = -1;  // paragraphs DOS had free, the program's block again
  int Mode = 0, Columns = 80, Rows = 25, CursorRow = 0, CursorColumn = 0;
  std::vector<std::uint16_t> Cells;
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
std::string MakeCase(Case& c) {
  if (!SetupsOn(*c.S, Platform).empty())
    return "its machine set-up needs AID RUN, which waits for keys from the host";
  if (c.S->Stdin != Scenario::StdinTty) return "standard input is not the console";
  c.Walk = WalkOf(c.Steps);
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

// The faults Bochs logged for an access past a segment's limit.
int LimitFaults(const fs::path& log) {
  std::ifstream in(log);
  int faults = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("beyond limit") != std::string::npos) ++faults;
  return faults;
}

// The floppy's copy with the programs, every case's directory and a batch
// file that runs each case plainly, then each with the moves.
void MakeDisk(const fs::path& image, const fs::path& work, const fs::path& dosDir,
              const std::vector<Case>& cases) {
  std::string batch = "@ECHO OFF\r\n";
  for (const char* pass : {"P", "M"}) {
    if (*pass == 'M') batch += "\\AID MOVES\r\n";
    for (const Case& c : cases)
      batch += "CD \\" + c.Dir + "\r\n\\AID KEYS" + KeysOf(c) +
               "\r\n\\LINELIST.COM\r\n\\AID SHOW " + pass + c.Dir + " %ERRORLEVEL%\r\nCD \\\r\n";
  }
  batch += "\\AID QUIT\r\n";
  WriteText(work / "AUTOEXEC.BAT", batch);
  fs::copy_file(image, work / "COPY.IMG", fs::copy_options::overwrite_existing);
  fs::permissions(work / "COPY.IMG", fs::perms::owner_read | fs::perms::owner_write);
  fs::copy_file(dosDir / "LINELIST.COM", work / "LINELIST.COM");
  fs::copy_file(dosDir / "AID.COM", work / "AID.COM");
  std::vector<std::string> mcopy = {"mcopy",
                                    "-s",
                                    "-o",
                                    "-i",
                                    (work / "COPY.IMG").string(),
                                    (work / "AUTOEXEC.BAT").string(),
                                    (work / "LINELIST.COM").string(),
                                    (work / "AID.COM").string()};
  for (const Case& c : cases) mcopy.push_back((work / "tree" / c.Dir).string());
  mcopy.push_back("::/");
  RunTool(mcopy);
}

// Boots the copy; returns what the machine wrote to port E9h until AID
// QUIT, or until the time ran out.
std::string Boot(const fs::path& work, bool& ended) {
  std::string share = BochsShare;
  WriteText(work / "bochsrc",
            "megs: 16\n"
            "romimage: file=" +
                share +
                "/BIOS-bochs-latest\n"
                "vgaromimage: file=" +
                share +
                "/VGABIOS-lgpl-latest\n"
                "floppya: 1_44=COPY.IMG, status=inserted\n"
                "boot: floppy\n"
                "log: bochs.log\n"
                "panic: action=fatal\n"
                "cpu: count=1, ips=50000000, reset_on_triple_fault=0\n"
                "clock: sync=none\n"
                "port_e9_hack: enabled=1\n"
                "speaker: enabled=0\n"
                "display_library: rfb, options=\"timeout=0\"\n");
  WriteText(work / "commands", "c\n");
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    close(out[0]);
    close(out[1]);
    execlp("bochs", "bochs", "-q", "-f", "bochsrc", "-rc", "commands", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  ended = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(BootSeconds);
  while (!ended && std::chrono::steady_clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    char bytes[4096];
    ssize_t n = read(out[0], bytes, sizeof bytes);
    if (n <= 0) break;
    text.append(bytes, static_cast<std::size_t>(n));
    ended = text.find("\nQ\n") != std::string::npos;
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(out[0]);
  return text;
}

// "S PASSDIR CODE FREE", "V mode columns rows row column", then a "C" line
// of cells for every row.
std::map<std::string, Report> ReadReports(const std::string& text) {
  std::map<std::string, Report> reports;
  std::istringstream lines(text);
  Report* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "S") {
      std::string name;
      words >> name;
      current = &reports[name];
      words >> current->Code >> current->Free;
    } else if (kind == "V" && current != nullptr) {
      words >> current->Mode >> current->Columns >> current->Rows >> current->CursorRow >>
          current->CursorColumn;
    } else if (!line.empty() && line[0] == 'C' && current != nullptr) {
      for (std::size_t at = 1; at + 4 <= line.size(); at += 4)
        current->Cells.push_back(
            static_cast<std::uint16_t>(std::stoul(line.substr(at, 4), nullptr, 16)));
    }
  }
  return reports;
}

// The table's checks at the end of the run.
std::vector<std::string> Judge(const Case& c, const Report* report) {
  Failures found;
  found.File = c.S->File;
  if (report == nullptr) {
    found.Add("no report: the program did not end, or the machine did not get that far");
    return found.List;
  }
  if (report->Cells.size() != static_cast<std::size_t>(report->Rows * report->Columns)) {
    found.Add("the screen came back incomplete");
    return found.List;
  }
  Shot shot = PcTextShot(report->Cells.data(), report->Rows, report->Columns, report->CursorRow,
                         report->CursorColumn, report->Mode);
  if (c.Walk.EndCheckpoint >= 0)
    for (const Step* step :
         c.Walk.Order.Checkpoints[static_cast<std::size_t>(c.Walk.EndCheckpoint)].Steps)
      if (step->IsScreenExpectation()) Expect(*step, shot, found);
  Ending ending;
  ending.Code = report->Code;
  ExpectEnding(*c.S, ending, found);
  ExpectListing(*c.S, c.Steps, c.Made, shot, found);
  if (!found.empty()) found.Add("the screen:\n" + ShowShot(shot));
  return found.List;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<RunnerArgs> args =
      ReadRunnerArgs(argc, argv, {"--image", "--dos", "--work", "--map"}, {"--keep"});
  if (!args || args->Value("--dos").empty() || args->Value("--work").empty() ||
      args->Value("--map").empty()) {
    std::cerr << "usage: bochs_runner --image FLOPPY --dos DIR --work DIR --map LINELIST-MAP "
                 "[--keep] TABLE.scn|DIR... [-- NAME...]\n";
    return 2;
  }
  fs::path image = args->Value("--image"), dosDir = args->Value("--dos"),
           work = args->Value("--work");
  if (const char* from = std::getenv("FREEDOS_IMAGE"); from != nullptr && *from != '\0')
    image = from;
  try {
    if (std::system("command -v bochs >/dev/null 2>&1") != 0 ||
        !fs::exists(fs::path(BochsShare) / "BIOS-bochs-latest") ||
        !fs::exists(fs::path(BochsShare) / "VGABIOS-lgpl-latest")) {
      std::cout << "SKIP the Bochs cases: no Bochs (Debian packages bochs, bochsbios, vgabios)\n";
      return 77;
    }
    if (image.empty() || !fs::is_regular_file(image)) {
      std::cout << "SKIP the Bochs cases: no FreeDOS boot floppy at " << image.string()
                << "; set FREEDOS_IMAGE to one\n";
      return 77;
    }
    const std::vector<Scenario> scenarios = ReadTables(args->Tables);
    const std::size_t capacity = HeapCapacity(args->Value("--map"));
    fs::remove_all(work);
    fs::create_directories(work / "tree");
    work = fs::canonical(work);

    const RunnerMachine machine = DosMachine(Platform);
    Tally tally("bochs");
    std::vector<Case> cases;
    for (const Scenario& s : scenarios) {
      if (!ToRun(s, args->Names, machine, tally)) continue;
      Case c;
      c.S = &s;
      c.Steps = StepsOn(s, Platform);
      std::string why;
      try {
        why = MakeCase(c);
      } catch (const std::runtime_error& error) {
        why = error.what();
      }
      if (!why.empty()) {
        tally.Skip(s, why);
        continue;
      }
      char dir[16];
      std::snprintf(dir, sizeof dir, "S%03zu", cases.size() + 1);
      c.Dir = dir;
      fs::create_directories(work / "tree" / c.Dir);
      c.Made = MakeFixtures((work / "tree" / c.Dir).string(), FixturesOn(s, Platform, capacity));
      cases.push_back(std::move(c));
    }
    if (cases.empty()) return tally.Finish();

    MakeDisk(image, work, dosDir, cases);
    bool ended = false;
    auto start = std::chrono::steady_clock::now();
    std::map<std::string, Report> reports = ReadReports(Boot(work, ended));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ended) std::cout << "Bochs did not reach AID QUIT within " << BootSeconds << " s\n";
    std::cout << "one boot for all: " << static_cast<int>(seconds) << " s, "
              << LimitFaults(work / "bochs.log") << " accesses past a segment's limit\n";
    for (const char* pass : {"P", "M"})
      for (const Case& c : cases) {
        Scenario named = *c.S;
        if (*pass == 'M') named.Name += " (limits put back)";
        auto found = reports.find(pass + c.Dir);
        const Report* report = found == reports.end() ? nullptr : &found->second;
        tally.Judge(named, Judge(c, report));
        if (report != nullptr && report->Free > 0x1000)
          std::cout << "  its heap: " << capacity + (report->Free - 0x1000) * 16
                    << " bytes, in a block of " << report->Free * 16 << "\n";
      }
    int code = tally.Finish();
    if (!args->Has("--keep") && code == 0) fs::remove_all(work);
    return code;
  } catch (const std::exception& error) {
    std::cerr << "bochs_runner: " << error.what() << "\n";
    return 2;
  }
}
