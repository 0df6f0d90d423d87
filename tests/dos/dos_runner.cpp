// Drives the screen scenario table through LINELIST.COM under DOSBox.
//
//   dos_runner --dos DIR --work DIR [--map LINELIST-MAP] [--keep] TABLE.scn|DIR...
//              [-- NAME...]
//
// Every applicable scenario becomes a directory with its fixtures and a key
// script for HARNESS.COM; one batch file runs them all in one DOSBox start
// (headless, no sound, under a timeout). Each dump's screens, cursor, video
// mode, attributes, bells and exit code then go to the shared checks; this
// runner checks besides that every interrupt vector was put back.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
#include "dosbox_host.h"
#include "harness_format.h"
#include "scenario.h"
#include "verdict.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Platform = "dosbox";

// ---------------------------------------------------------------- the plan

struct Plan : DosPlan {
  std::vector<int> Markers;  // each checkpoint's snapshot marker, -1 at the end
  std::vector<std::uint16_t> Events;
};

// Turns the walk into the harness's events: keys, breaks and snapshot
// markers at the checkpoints; returns why the harness cannot take it, or "".
std::string Shape(Plan& plan) {
  plan.Markers.assign(plan.Walk.Order.Checkpoints.size(), -1);
  int markers = 0;
  for (const DosWalk::Event& event : plan.Walk.Events) {
    if (event.Checkpoint >= 0) {
      if (markers == harness::MaxSnapshots - 1) return "too many checkpoints for the harness";
      plan.Events.push_back(harness::EventSnapshot);
      plan.Markers[static_cast<std::size_t>(event.Checkpoint)] = markers++;
    } else if (event.Break) {
      plan.Events.push_back(event.Now ? harness::EventBreakNow : harness::EventBreak);
    } else {
      plan.Events.push_back(BiosKey(*event.Press));  // the harness serves each key at a wait
    }
  }
  if (plan.Events.size() > static_cast<std::size_t>(harness::MaxEvents))
    return "too many keys for the harness";
  return "";
}

// ------------------------------------------------------------ the DOS side

void CopyPath(char (&to)[harness::PathLength], const std::string& from) {
  if (from.size() >= sizeof to) throw std::runtime_error("path too long: " + from);
  std::memset(to, 0, sizeof to);
  std::memcpy(to, from.data(), from.size());
}

// The harness's script for the plan, beside its folder.
void Prepare(const Plan& plan, const fs::path& work) {
  const Scenario& s = *plan.S;
  harness::Script script{};
  for (const Setup* setup : SetupsOn(s, Platform)) {
    switch (setup->Kind) {
      case Setup::Mode:
        script.Flags |= harness::SetMode;
        script.Mode = static_cast<std::uint8_t>(setup->Value);
        break;
      case Setup::Fill:
        script.Flags |= harness::FillScreen;
        script.FillAttribute = static_cast<std::uint8_t>(setup->Attribute);
        script.FillCharacter = static_cast<std::uint8_t>(setup->Value);
        script.CursorRow = static_cast<std::uint8_t>(setup->Row - 1);
        script.CursorColumn = static_cast<std::uint8_t>(setup->Column - 1);
        break;
      case Setup::HeapFile:
        break;  // a fixture: FixturesOn makes it
      default:
        break;  // what only FreeDOS can set up: WhyNot keeps it from here
    }
  }
  CopyPath(script.Child, "..\\LINELIST.COM");
  switch (s.Stdin) {
    case Scenario::StdinFile:
    case Scenario::StdinPipe:  // DOS has no pipes; the bytes are the same
      script.Flags |= harness::StdinRedirected;
      CopyPath(script.StdinName, s.StdinName);
      break;
    case Scenario::StdinNull:
      // An empty file: DOSBox's NUL device reads as zero bytes without end,
      // where DOS's own ends at once.
      script.Flags |= harness::StdinRedirected;
      CopyPath(script.StdinName, "..\\EMPTY.IN");
      WriteFileBytes((work / "EMPTY.IN").string(), {});
      break;
    default:
      break;
  }
  CopyPath(script.DumpName, "..\\" + plan.Dir + ".DMP");
  WriteFileBytes((work / (plan.Dir + ".SCR")).string(), ScriptBytes(script, plan.Events));
}

// One DOSBox start for the given plans; false when it did not end in time.
bool RunDosBox(const std::vector<Plan*>& plans, const fs::path& work, int timeout) {
  std::ofstream batch(work / "RUN.BAT", std::ios::binary);
  batch << "@echo off\r\n";
  for (Plan* p : plans) {
    batch << "cd " << p->Dir << "\r\n"
          << "..\\HARNESS.COM ..\\" << p->Dir << ".SCR\r\n"
          << "cd ..\r\n";
  }
  batch.close();
  std::string conf_path = WriteDosBoxConf(work, "core=auto\ncycles=max\n").string();
  std::cout.flush();
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    SetDosBoxEnvironment(work);
    std::string log = (work / "dosbox.log").string();
    std::freopen(log.c_str(), "w", stdout);
    std::freopen(log.c_str(), "a", stderr);
    std::freopen("/dev/null", "r", stdin);
    std::string seconds = std::to_string(timeout);
    execlp("timeout", "timeout", "-k", "5", seconds.c_str(), "dosbox", "-conf", conf_path.c_str(),
           "-exit", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    throw std::runtime_error("cannot start dosbox under timeout (see " +
                             (work / "dosbox.log").string() + ")");
  return WIFEXITED(status) && WEXITSTATUS(status) != 124 && WEXITSTATUS(status) != 137;
}

// ------------------------------------------------------------ the compare

struct Dump {
  harness::DumpHeader Header{};
  std::vector<harness::Snapshot> Shots;
};

std::optional<Dump> ReadDump(const fs::path& path) {
  std::vector<std::uint8_t> bytes = ReadFileBytes(path.string());
  Dump dump;
  if (bytes.size() < sizeof dump.Header) return std::nullopt;
  std::memcpy(&dump.Header, bytes.data(), sizeof dump.Header);
  if (std::memcmp(dump.Header.Magic, "LLD1", 4) != 0) return std::nullopt;
  std::size_t at = sizeof dump.Header;
  for (int i = 0; i < dump.Header.SnapshotCount; ++i) {
    if (bytes.size() < at + sizeof(harness::Snapshot)) return std::nullopt;
    harness::Snapshot shot;
    std::memcpy(&shot, bytes.data() + at, sizeof shot);
    dump.Shots.push_back(shot);
    at += sizeof shot;
  }
  return dump;
}

Shot ShotOf(const harness::Snapshot& shot) {
  std::vector<std::uint16_t> cells(harness::Rows * harness::Columns);
  std::memcpy(cells.data(), shot.Cells, sizeof shot.Cells);
  return PcTextShot(cells.data(), harness::Rows, harness::Columns, shot.CursorRow,
                    shot.CursorColumn, shot.Mode);
}

// What the dump tells of the run, and what only this machine checks: the
// program's own exit, every vector put back, the screens at the key waits.
void Take(Plan& plan, const Dump& dump) {
  Failures& failures = plan.Found;
  const harness::DumpHeader& h = dump.Header;
  if (h.ExecError != 0)
    return failures.Add("EXEC failed with DOS error " + std::to_string(h.ExecError));
  const harness::Snapshot* end = nullptr;
  const harness::Snapshot* runOut = nullptr;
  std::vector<const harness::Snapshot*> markers;
  for (const harness::Snapshot& shot : dump.Shots) {
    if (shot.Kind == harness::AtEnd) end = &shot;
    if (shot.Kind == harness::AtRunOut) runOut = &shot;
    if (shot.Kind == harness::AtMarker) markers.push_back(&shot);
  }
  if (end == nullptr) return failures.Add("the dump has no final screen");
  if (runOut != nullptr) {
    plan.End.How = RunEnd::Waits;
    plan.End.Screen = ShotOf(*runOut);
    return;
  }
  plan.End.How = RunEnd::Ended;
  plan.End.Screen = ShotOf(*end);
  plan.End.Exit.Code = h.ExitCode;
  plan.End.Bells = end->Bells;
  ExpectOwnExit(std::to_string(h.ExitType), false, failures);
  if (h.ChangedVectors != 0) {
    std::ostringstream list;
    for (int i = 0; i < std::min<int>(h.ChangedVectors, harness::MaxChanged); ++i)
      list << " " << std::hex << static_cast<int>(h.Changed[i]) << "h";
    failures.Add("interrupt vectors left changed:" + list.str());
  }
  for (std::size_t i = 0; i < plan.Walk.Order.Checkpoints.size(); ++i) {
    const Checkpoint& checkpoint = plan.Walk.Order.Checkpoints[i];
    if (checkpoint.AtEnd) continue;  // the judge's
    std::size_t marker = static_cast<std::size_t>(plan.Markers[i]);
    if (marker >= markers.size()) {
      failures.Add(*checkpoint.Steps.front(), "the program never waited for a key there");
      continue;
    }
    for (const Step* step : checkpoint.Steps) Expect(*step, ShotOf(*markers[marker]), failures);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<RunnerArgs> args = ReadRunnerArgs(
      argc, argv, {"--dos", "--work", "--map", "--program"}, {"--keep", "--segment-heap"});
  if (!args || args->Value("--dos").empty() || args->Value("--work").empty()) {
    std::cerr << "usage: dos_runner --dos DIR --work DIR [--map LINELIST-MAP] [--program COM]\n"
                 "                  [--segment-heap] [--keep] TABLE.scn|DIR... [-- NAME...]\n";
    return 2;
  }
  fs::path dosDir = args->Value("--dos"), work = args->Value("--work");
  const bool keep = args->Has("--keep");
  try {
    fs::remove_all(work);
    fs::create_directories(work);
    work = fs::canonical(work);
    std::string program =
        args->Values.contains("--program") ? args->Value("--program") : "LINELIST.COM";
    fs::copy_file(dosDir / program, work / "LINELIST.COM");
    fs::copy_file(dosDir / "HARNESS.COM", work / "HARNESS.COM");

    const std::size_t capacity =
        args->Values.contains("--map") ? HeapCapacity(args->Value("--map")) : 0;
    RunnerMachine machine = DosMachine(Platform);
    if (args->Has("--segment-heap")) {
      // A build whose lines stay in its segment: its heap bounds every
      // scenario, those written for DOS too.
      machine.HeapBindsAll = true;
      if (capacity != 0) machine.Heap = capacity;
    } else {
      // DOSBox runs in real mode: the lines fill the whole block, whose size
      // no heap file can know.
      machine.Has.erase(Feature::HeapFiles);
    }
    Tally tally(Platform);
    const std::vector<Scenario> scenarios = ReadTables(args->Tables);
    std::vector<Plan> plans =
        MakePlans<Plan>(scenarios, *args, 1, 1, machine, Platform, work, capacity, tally, Shape);
    std::vector<Plan*> items;
    for (Plan& p : plans) {
      Prepare(p, work);
      // DOSBox works in the folders themselves.
      p.End.Fixtures = (work / p.Dir).string();
      p.End.FoldCase = true;
      items.push_back(&p);
    }

    // One DOSBox start for all; should one run hang, it is reported and the
    // ones after it get a start of their own.
    RunInStarts<Plan>(items, [&](const std::vector<Plan*>& pending) {
      int timeout = 30 + static_cast<int>(pending.size());
      bool ended = RunDosBox(pending, work, timeout);
      std::size_t done = 0;
      for (Plan* p : pending) {
        ++done;
        std::optional<Dump> dump = ReadDump(work / (p->Dir + ".DMP"));
        if (dump)
          Take(*p, *dump);
        else if (ended)
          p->Found.Add("no dump: the harness did not run or did not finish");
        else
          p->Found.Add("DOSBox did not end within " + std::to_string(timeout) + " s: the run hung");
        JudgeEnd(*p);
        if (!dump && !ended) break;
      }
      return done;
    });
    for (Plan& p : plans) tally.Judge(*p.S, p.Found);
    int code = tally.Finish();
    if (!keep && code == 0) fs::remove_all(work);
    return code;
  } catch (const std::exception& error) {
    std::cerr << "dos_runner: " << error.what() << "\n";
    return 2;
  }
}
