// Drives the screen scenario table through LINELIST.COM on FreeDOS, booted
// from a copy of a FreeDOS boot floppy in QEMU, as a person at the machine
// would: keys typed on its keyboard once it waits for one, the screen read
// from its video memory.
//
//   freedos_runner --image FLOPPY --dos DIR --work DIR --map LINELIST-MAP
//                  [--part I/N] [--skip-note FILE] [--keep] [--trace]
//                  TABLE.scn|DIR... [-- NAME...]
//
// --part I/N runs the I-th of N shares of the scenarios (every N-th from the
// I-th), so that N machines can share the table. FREEDOS_IMAGE in the
// environment wins over --image. Without a floppy at
// that path the runner says so in one line, with how to point it at one,
// also in the --skip-note file (ctest shows no skipped test's output), and
// ends as skipped (77).
//
// All cases run in one boot: one batch file, each case in its own directory
// with its fixtures. The shell starts AID.COM (aid.cpp), which runs the
// program as its child, standard input redirected or piped by the shell
// where the case says so, and ends with the child's exit code; the shell's
// next command follows and must run as usual. Besides the table's checks,
// every case checks: the exit code as DOS gave it and as the batch reads
// it, an end through the program's own exit, every interrupt vector as
// before, the BIOS's break flag clear and nothing left in its keyboard
// buffer.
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
#include <vector>

#include "checks.h"
#include "command_line.h"
#include "dos_batch.h"
#include "dos_machine.h"
#include "dos_walk.h"
#include "qemu_machine.h"
#include "scenario.h"
#include "verdict.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Platform = "freedos";
// A message from the machine must come within this (a drive with no disk
// answers after a second or so).
constexpr int MessageTimeoutMs = 20000;
// Unexpected waits in one case before the machine is given up.
constexpr int MaxRecoveries = 4;

bool Trace;  // print every message from the machine

struct Plan : DosPlan {
  std::vector<std::vector<std::string>> Keys;  // each event's keys, none at a checkpoint
  bool ModeSet = false;                        // it starts in a video mode of its own
  bool Ran = false;
};

// ---------------------------------------------------------------- the plan

// Each key as QEMU sends it; the break key as Ctrl-Break unless Ctrl-C is
// a key here.
std::string Shape(Plan& plan) {
  bool ctrlCKey = false;
  for (const Setup* setup : SetupsOn(*plan.S, Platform)) {
    ctrlCKey |= setup->Kind == Setup::CtrlCKey;
    plan.ModeSet |= setup->Kind == Setup::Mode;
  }
  for (const DosWalk::Event& event : plan.Walk.Events)
    plan.Keys.push_back(event.Press == nullptr     ? std::vector<std::string>{}
                        : event.Break && !ctrlCKey ? BreakKeys()
                                                   : QemuKeys(*event.Press));
  return "";
}

// The paragraphs of a block, from the PSP, whose top leaves heap bytes of
// heap below the stack; the heap of a whole 64 KiB is capacity. The stack
// pointer starts 2 below the top.
int BlockParagraphs(std::size_t capacity, int heap) {
  long top = 0x10000L - static_cast<long>(capacity) + heap;
  if (top > 0x10000L || top < 0x200) throw std::runtime_error("block: no such block");
  return static_cast<int>(heap >= 0 ? (top + 15) / 16 : top / 16);
}

std::string DosPath(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// The line that starts the case: AID.COM with its options, and the shell's
// redirection of standard input.
std::string Command(const Plan& plan, std::size_t capacity) {
  const Scenario& s = *plan.S;
  std::string run = "\\AID RUN " + plan.Dir;
  for (const Setup* setup : SetupsOn(s, Platform)) {
    switch (setup->Kind) {
      case Setup::Mode:
        run += " /MODE:" + std::to_string(setup->Value);
        break;
      case Setup::Fill:
        run += " /FILL:" + std::to_string(setup->Attribute) + "," + std::to_string(setup->Value) +
               "," + std::to_string(setup->Row - 1) + "," + std::to_string(setup->Column - 1);
        break;
      case Setup::Block:
        run += " /M:" + std::to_string(BlockParagraphs(capacity, setup->Value));
        break;
      case Setup::StartSp:
        run += " /S:" + std::to_string(setup->Value);
        break;
      case Setup::DosVersion:
        run += " /V:" + std::to_string(setup->Value) + "." + std::to_string(setup->Minor);
        break;
      case Setup::FailNotAllowed:
        run += " /F";
        break;
      case Setup::HeapFile:
        // Its lines fill the heap of a 64 KiB block, the segment's alone.
        run += " /M:4096";
        break;
      case Setup::ConsoleAtEnd:
        run += " /E";
        break;
      case Setup::CtrlCKey:
        break;
    }
  }
  run += " \\LINELIST.COM";
  switch (s.Stdin) {
    case Scenario::StdinFile:
      return run + " < " + DosPath(s.StdinName);
    case Scenario::StdinPipe:
      return "TYPE " + DosPath(s.StdinName) + " | " + run;
    case Scenario::StdinNull:
      return run + " < NUL";
    default:
      return run;
  }
}

// ------------------------------------------------------------- the disk

// A copy of the floppy with the programs and the cases given.
void MakeDisk(const fs::path& image, const fs::path& copy, const fs::path& tree,
              const std::vector<Plan*>& plans, std::size_t capacity) {
  std::ofstream autoexec(tree / "AUTOEXEC.BAT", std::ios::binary);
  autoexec << "@ECHO OFF\r\n\\AID HOOK\r\nCALL \\RUN.BAT\r\n\\AID QUIT\r\n";
  autoexec.close();
  std::ofstream batch(tree / "RUN.BAT", std::ios::binary);
  batch << "@ECHO OFF\r\n";
  for (Plan* p : plans)
    batch << "CD \\" << p->Dir << "\r\n"
          << Command(*p, capacity) << "\r\n\\AID END %ERRORLEVEL%\r\nCD \\\r\n";
  batch.close();
  fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> mcopy = {"mcopy",
                                    "-s",
                                    "-o",
                                    "-i",
                                    copy.string(),
                                    (tree / "AUTOEXEC.BAT").string(),
                                    (tree / "RUN.BAT").string(),
                                    (tree / "LINELIST.COM").string(),
                                    (tree / "AID.COM").string()};
  for (Plan* p : plans) mcopy.push_back((tree / p->Dir).string());
  mcopy.push_back("::/");
  RunTool(mcopy);
}

// ------------------------------------------------------------ the checks

// The value of key=value in a report line, or "".
std::string Field(const std::string& line, const std::string& key) {
  std::istringstream words(line);
  for (std::string word; words >> word;)
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  return "";
}

constexpr int GraphicsFontVector = 0x1F;  // the BIOS points these at the font
constexpr int FontVector = 0x43;          // of the mode it sets

// What is left behind: every vector as before the run, the BIOS's break flag
// clear and its keyboard buffer empty.
void ExpectLeftAsFound(const MachineScreen& before, const MachineScreen& after, bool modeSet,
                       Failures& failures) {
  std::string changed;
  for (int v = 0; v < 256; ++v) {
    if (modeSet && (v == GraphicsFontVector || v == FontVector)) continue;
    if (std::memcmp(&before.Low[static_cast<std::size_t>(v * 4)],
                    &after.Low[static_cast<std::size_t>(v * 4)], 4) != 0) {
      char name[8];
      std::snprintf(name, sizeof name, " %02Xh", v);
      changed += name;
    }
  }
  if (!changed.empty()) failures.Add("interrupt vectors left changed:" + changed);
  if (after.Low[0x471] & 0x80) failures.Add("the BIOS's break flag (0040h:0071h) is left set");
  if (std::memcmp(&after.Low[0x41A], &after.Low[0x41C], 2) != 0)
    failures.Add("keys are left in the BIOS keyboard buffer");
}

// AID.COM's report on the child: the exit and critical errors it tells,
// and what only this machine checks of them.
void ExpectReport(const Plan& p, const std::string& report, const std::string& batchCode,
                  std::size_t capacity, RunEnd& end, Failures& failures) {
  const Scenario& s = *p.S;
  if (report.empty()) return failures.Add("AID.COM said nothing of the run");
  if (report.find("squeeze=failed") != std::string::npos)
    return failures.Add("AID.COM could not give the program the block asked for");
  if (report.find("console-at-end=failed") != std::string::npos)
    return failures.Add("AID.COM could not mark the console at the end of its input");
  if (Field(report, "exec") != "0") return failures.Add("EXEC failed: " + report);
  end.Exit.Code = std::atoi(Field(report, "exit").c_str());
  end.CriticalErrors = std::atoi(Field(report, "critical").c_str());
  if (batchCode != Field(report, "exit"))
    failures.Add("the batch reads exit code " + batchCode + ", DOS gave " + Field(report, "exit"));
  bool abortAllowed = false;
  for (const Setup* setup : SetupsOn(s, Platform)) {
    switch (setup->Kind) {
      case Setup::Block:
        if (Field(report, "block") != std::to_string(BlockParagraphs(capacity, setup->Value)))
          failures.Add("the program's block was not the one asked for: " + report);
        if (Field(report, "guard") != "ok")
          failures.Add("the guard above the program's block is " + Field(report, "guard") + ": " +
                       report);
        break;
      case Setup::DosVersion:
        if (setup->Value < 2 && Field(report, "dos1") != "0")
          failures.Add("it called DOS functions that DOS 1 does not have: " + report);
        break;
      case Setup::FailNotAllowed:
        abortAllowed = true;
        break;
      default:
        break;
    }
  }
  ExpectOwnExit(Field(report, "type"), abortAllowed, failures);
  if (Field(report, "keys") != "0") failures.Add("it left keys in the BIOS buffer: " + report);
  if (Field(report, "break") != "0") failures.Add("it left the BIOS's break flag set: " + report);
}

// ------------------------------------------------------------ the drive

// Runs the plans in one boot, in order. Returns those that did not get to
// run because the machine hung or was given up.
std::vector<Plan*> Drive(QemuMachine& machine, const std::vector<Plan*>& plans,
                         std::size_t capacity) {
  std::size_t next = 0;  // the plan whose case comes next
  Plan* current = nullptr;
  std::size_t item = 0;
  enum Phase { Between, Begun, Running, Ended } phase = Between;
  MachineScreen before;
  std::string report, batchCode;
  int bells = 0, recoveries = 0;
  auto started = std::chrono::steady_clock::now();
  auto rest = [&] {
    return std::vector<Plan*>(plans.begin() + static_cast<long>(next), plans.end());
  };
  for (;;) {
    std::optional<std::string> message = machine.NextMessage(MessageTimeoutMs);
    if (!message) {
      if (next == 0) throw std::runtime_error("FreeDOS did not start the cases (see qemu.log)");
      Plan& p = current != nullptr ? *current : *plans[next - 1];
      std::string screen;
      try {
        screen = "; the screen:\n" + ShowShot(ShotOf(machine.Screen()));
      } catch (const std::exception&) {
        screen = ", and QEMU has gone";
      }
      p.Found.Add((current != nullptr ? std::string("the run hung: ")
                                      : std::string("the batch did not go on: ")) +
                  "the machine said nothing for " + std::to_string(MessageTimeoutMs / 1000) + " s" +
                  screen);
      return rest();
    }
    const std::string& m = *message;
    if (Trace) std::cout << "      < " << m << std::endl;
    if (m == "Q") return {};
    if (m.rfind("B ", 0) == 0) {
      if (next >= plans.size() || m.substr(2) != plans[next]->Dir)
        throw std::runtime_error("the machine began a case it was not given: " + m);
      current = plans[next++];
      current->Ran = true;
      phase = Begun;
      item = 0;
      bells = recoveries = 0;
      report.clear();
      batchCode.clear();
      continue;
    }
    if (current == nullptr) continue;
    Plan& p = *current;
    if (m == "L") {
      ++bells;
    } else if (m.rfind("K ", 0) == 0) {
      p.Found.Add("a key was left for the next program to read: " + m.substr(2) + "h");
    } else if (m.rfind("R ", 0) == 0) {
      report = m;
    } else if (m.rfind("E ", 0) == 0) {
      batchCode = m.substr(2);
      phase = Ended;
    }
    if (m != "W") continue;

    switch (phase) {
      case Between:
        break;
      case Begun:
        before = machine.Screen();
        started = std::chrono::steady_clock::now();
        phase = Running;
        machine.Press({"f10"});
        break;
      case Ended: {
        p.Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        MachineScreen after = machine.Screen();
        Shot shot = ShotOf(after);
        const std::vector<DosWalk::Event>& events = p.Walk.Events;
        for (; item < events.size(); ++item) {
          if (events[item].Checkpoint < 0) {
            p.Found.Add("the run ended before all its keys were typed");
            break;
          }
          const Checkpoint& c =
              p.Walk.Order.Checkpoints[static_cast<std::size_t>(events[item].Checkpoint)];
          p.Found.Add(*c.Steps.front(), "the program never waited for a key there");
        }
        // Once it waited after its last step, that is its end.
        if (p.End.How != RunEnd::Waits) {
          p.End.How = RunEnd::Ended;
          p.End.Screen = shot;
          p.End.Bells = bells;
        }
        ExpectReport(p, report, batchCode, capacity, p.End, p.Found);
        ExpectLeftAsFound(before, after, p.ModeSet, p.Found);
        current = nullptr;
        phase = Between;
        machine.Press({"f10"});
        break;
      }
      case Running: {
        const std::vector<DosWalk::Event>& events = p.Walk.Events;
        while (item < events.size() && events[item].Checkpoint >= 0) {
          Shot shot = ShotOf(machine.Screen());
          for (const Step* step :
               p.Walk.Order.Checkpoints[static_cast<std::size_t>(events[item].Checkpoint)].Steps)
            Expect(*step, shot, p.Found);
          ++item;
        }
        if (item < events.size()) {
          machine.Press(p.Keys[item++]);
          while (item < events.size() && events[item].Now) machine.Press(p.Keys[item++]);
          break;
        }
        // Nothing left to type, and it waits: the program, or the shell
        // asking whether to go on with the batch.
        Shot shot = ShotOf(machine.Screen());
        if (p.End.How != RunEnd::Waits) {
          p.End.How = RunEnd::Waits;
          p.End.Screen = shot;
        }
        if (++recoveries > MaxRecoveries) return rest();
        bool shellAsks = false;
        for (const std::string& row : shot.Rows)
          shellAsks |= row.find("(Yes/No/All)") != std::string::npos;
        machine.Press(shellAsks ? std::vector<std::string>{"n"} : BreakKeys());
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<RunnerArgs> args =
      ReadRunnerArgs(argc, argv, {"--image", "--dos", "--work", "--map", "--part", "--skip-note"},
                     {"--keep", "--trace"});
  int part = 1, parts = 1;
  if (args && !ReadPart(*args, part, parts)) args.reset();
  if (!args || args->Value("--dos").empty() || args->Value("--work").empty() ||
      args->Value("--map").empty()) {
    std::cerr << "usage: freedos_runner --image FLOPPY --dos DIR --work DIR --map LINELIST-MAP "
                 "[--part I/N] [--skip-note FILE] [--keep] [--trace] TABLE.scn|DIR... "
                 "[-- NAME...]\n";
    return 2;
  }
  fs::path image = FreeDosFloppy(*args), dosDir = args->Value("--dos"),
           work = args->Value("--work"), map = args->Value("--map");
  const bool keep = args->Has("--keep");
  Trace = args->Has("--trace");
  try {
    const std::vector<Scenario> scenarios = ReadTables(args->Tables);
    if (std::string why = NoFloppy(image); !why.empty())
      return SkipMachine("FreeDOS cases", why, *args);
    fs::remove_all(work);
    fs::create_directories(work);
    work = fs::canonical(work);
    std::size_t capacity = HeapCapacity(map.string());

    const RunnerMachine machine = DosMachine(Platform);
    Tally tally(Platform);
    // The disk's tree: the programs, and a folder for each case.
    fs::path tree = work / "disk";
    fs::create_directories(tree);
    fs::copy_file(dosDir / "LINELIST.COM", tree / "LINELIST.COM");
    fs::copy_file(dosDir / "AID.COM", tree / "AID.COM");
    std::vector<Plan> plans = MakePlans<Plan>(scenarios, *args, part, parts, machine, Platform,
                                              tree, capacity, tally, Shape);
    std::vector<Plan*> items;
    for (Plan& p : plans) items.push_back(&p);

    // One boot for all; should one case hang, it fails and the ones after
    // it get a boot of their own.
    fs::path copy = work / "FREEDOS.IMG";
    RunInStarts<Plan>(items, [&](const std::vector<Plan*>& pending) {
      MakeDisk(image, copy, tree, pending, capacity);
      std::vector<Plan*> rest;
      {
        QemuMachine qemu({copy, work});
        rest = Drive(qemu, pending, capacity);
      }
      // The program only reads: every fixture as the copy holds it after
      // the boot.
      fs::path back = work / "back";
      fs::remove_all(back);
      fs::create_directories(back);
      for (Plan* p : pending) {
        if (!p->Ran) continue;
        RunTool({"mcopy", "-s", "-n", "-i", copy.string(), "::/" + p->Dir, back.string()});
        p->End.Fixtures = (back / p->Dir).string();
        p->End.FoldCase = true;
        JudgeEnd(*p);
      }
      return pending.size() - rest.size();
    });
    for (Plan& p : plans) tally.Judge(*p.S, p.Found, p.Seconds);
    int code = tally.Finish();
    if (!keep && code == 0) fs::remove_all(work);
    return code;
  } catch (const std::exception& error) {
    std::cerr << "freedos_runner: " << error.what() << "\n";
    return 2;
  }
}
