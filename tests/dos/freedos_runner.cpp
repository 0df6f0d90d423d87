// Drives screen scenarios through LINELIST.COM on FreeDOS, booted from a copy
// of a FreeDOS boot floppy in QEMU, as a person at the machine would: keys
// typed on its keyboard once it waits for one, the screen read from its video
// memory.
//
//   freedos_runner --image FLOPPY --dos DIR --work DIR --map LINELIST-MAP
//                  [--keep] [--trace] TABLE.scn|DIR... [-- NAME...]
//
// FREEDOS_IMAGE in the environment overrides --image. Without a floppy at
// that path every case is reported as skipped, with one line on how to point
// the runner at one.
//
// All cases run in one boot: one batch file, each case in its own directory
// with its fixtures, started by the shell itself (standard input redirected
// or piped by the shell where the case says so) and followed by the shell's
// next command, which must run as usual. AID.COM (aid.cpp) reports from
// inside the machine. Besides what a case expects, every case checks: the
// exit code as the batch reads it, every interrupt vector as before, the
// BIOS's break flag clear and nothing left in its keyboard buffer, and the
// fixtures untouched with nothing new beside them.
//
// Directives for this runner only, inside a scenario before its steps:
//
//   freedos parent aid       run it from AID.COM, which reports what the run
//                            left before the shell can look (any of the
//                            options below does so too)
//   freedos block heap N     run it from AID.COM in a block that holds the
//                            program, its stack and N bytes of heap (N < 0:
//                            N bytes short of program and stack), with a
//                            guard block above that must stay untouched
//   freedos sp-at-top        start it with SP = FFFEh whatever its block, as
//                            DOSBox's loader does
//   freedos dos MAJOR.MINOR  the version DOS reports to it; below 2.0 it
//                            must call nothing DOS 1 lacks
//   freedos no-fail          critical errors where DOS does not allow Fail
//   freedos critical N       N critical errors happened
//   freedos typed-ctrl-c     Ctrl-C is the Ctrl-C key here, not the break key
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
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model.h"
#include "qemu_machine.h"
#include "scenario.h"
#include "utf8.h"

namespace fs = std::filesystem;

namespace {

// A message from the machine must come within this (a drive with no disk
// answers after a second or so).
constexpr int MessageTimeoutMs = 20000;
// Recoveries from an unexpected wait before the machine is given up.
constexpr int MaxRecoveries = 4;

bool Trace;  // print every message from the machine

struct Extras {
  std::optional<int> BlockHeap;
  bool SpAtTop = false;
  bool UnderAid = false;
  std::optional<std::pair<int, int>> Version;
  bool NoFail = false;
  std::optional<int> Critical;
  bool TypedCtrlC = false;
};

// One thing to do at a key wait, in order: check a group of expectations,
// or type a key (at once, without waiting, when Now).
struct Item {
  std::vector<const Step*> Checks;
  std::vector<std::string> Keys;
  bool Now = false;
  bool IsKey() const { return !Keys.empty(); }
};

struct Plan {
  Scenario S;
  std::string Table;
  Extras X;
  std::string Skip;
  std::string Dir;  // S001 ...
  std::vector<Item> Items;
  std::vector<const Step*> EndChecks;
  // What happened.
  bool Ran = false;
  std::vector<std::string> Failures;
};

// ---------------------------------------------------------------- the plan

bool IsDosComponent(const std::string& name) {
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
    return false;
  for (char c : base + ext) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c)) return false;
  }
  return true;
}

bool IsDosName(const std::string& path) {
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    if (!IsDosComponent(path.substr(start, slash - start))) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool IsScreenExpectation(const Step& step) {
  return step.Kind == Step::Screen || step.Kind == Step::Row || step.Kind == Step::RowEnds ||
         step.Kind == Step::Nowhere || step.Kind == Step::Cursor;
}

void MakePlan(Plan& plan) {
  const Scenario& s = plan.S;
  if (s.Only == "linux") return void(plan.Skip = "Linux-only");
  if (s.Stdin == Scenario::StdinClosed) return void(plan.Skip = "standard input closed");
  if (s.NoTerminal) return void(plan.Skip = "no terminal");
  if (s.Rows != 25 || s.Columns != 80) return void(plan.Skip = "screen size");
  if (s.Locale != "C.UTF-8") return void(plan.Skip = "locale");
  if (s.MemoryLimit != 0) return void(plan.Skip = "memory limit");
  if (s.ExitSignal != 0) return void(plan.Skip = "exit by signal");
  if (s.StderrLines || !s.StderrHas.empty()) return void(plan.Skip = "standard error");
  if (s.Bells) return void(plan.Skip = "bells are not counted here");
  if (s.Model || s.FinalListing) return void(plan.Skip = "model listings are not checked here");
  for (const Fixture& f : s.Fixtures) {
    if (f.Kind == Fixture::Fifo) return void(plan.Skip = "named pipe");
    if (f.Unreadable) return void(plan.Skip = "unreadable file (DOS has no such thing)");
    if (!IsDosName(f.Name)) return void(plan.Skip = "file name not 8.3: " + f.Name);
  }

  std::size_t lastAction = 0;
  bool anyAction = false;
  for (std::size_t i = 0; i < s.Steps.size(); ++i)
    if (s.Steps[i].IsAction()) lastAction = i, anyAction = true;
  for (std::size_t i = 0; i < s.Steps.size(); ++i) {
    const Step& step = s.Steps[i];
    if (IsScreenExpectation(step)) {
      if (!anyAction || i > lastAction) {
        plan.EndChecks.push_back(&step);
      } else {
        if (plan.Items.empty() || plan.Items.back().IsKey()) plan.Items.push_back(Item{});
        plan.Items.back().Checks.push_back(&step);
      }
      continue;
    }
    switch (step.Kind) {
      case Step::Type: {
        bool first = true;
        for (const Key& key : step.Keys) {
          if (key.Pause) continue;
          std::string name = key.Name;
          // The table's break key is Ctrl-Break on DOS.
          if (name == "Ctrl-C" && !plan.X.TypedCtrlC) name = "Break";
          Item item;
          if (!QemuKeys(name, item.Keys)) return void(plan.Skip = "key " + key.Name);
          item.Now = step.Now && first;
          plan.Items.push_back(item);
          first = false;
        }
        break;
      }
      case Step::WaitIdle:
        break;
      default:
        return void(plan.Skip = "a step this machine cannot take");
    }
  }
}

// Takes this runner's directives out of a table; the rest goes to the shared
// reader unchanged (line numbers kept).
std::vector<Plan> ReadTable(const std::string& path, const fs::path& work) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read");
  std::map<std::string, Extras> extras;
  std::string current, text, line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string word, what;
    words >> word;
    if (word == "scenario") words >> current;
    if (word != "freedos") {
      text += line + "\n";
      continue;
    }
    text += "#\n";
    words >> what;
    Extras& x = extras[current];
    auto fail = [&](const std::string& why) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": freedos " + what + ": " +
                               why);
    };
    auto value = [&]() {
      std::string v;
      if (!(words >> v)) fail("missing number");
      return static_cast<int>(std::stol(v, nullptr, 0));
    };
    if (what == "block") {
      std::string kind;
      words >> kind;
      if (kind != "heap") fail("block heap N");
      x.BlockHeap = value();
    } else if (what == "dos") {
      std::string v;
      int major = 0, minor = 0;
      char dot = 0;
      words >> v;
      std::istringstream version(v);
      if (!(version >> major >> dot >> minor) || dot != '.') fail("dos MAJOR.MINOR");
      x.Version = {major, minor};
    } else if (what == "parent") {
      std::string who;
      words >> who;
      if (who != "aid") fail("parent aid");
      x.UnderAid = true;
    } else if (what == "sp-at-top") {
      x.SpAtTop = true;
    } else if (what == "no-fail") {
      x.NoFail = true;
    } else if (what == "critical") {
      x.Critical = value();
    } else if (what == "typed-ctrl-c") {
      x.TypedCtrlC = true;
    } else {
      fail("unknown directive");
    }
  }
  fs::path copy = work / (fs::path(path).filename().string() + ".shared");
  std::ofstream(copy, std::ios::binary) << text;
  std::vector<Plan> plans;
  try {
    for (Scenario& s : ReadScenarios(copy.string())) {
      Plan plan;
      plan.X = extras[s.Name];
      plan.S = std::move(s);
      plan.Table = path;
      plans.push_back(std::move(plan));
    }
  } catch (const std::runtime_error& error) {
    std::string message = error.what();
    if (message.rfind(copy.string(), 0) == 0) message = path + message.substr(copy.string().size());
    throw std::runtime_error(message);
  }
  return plans;
}

// ------------------------------------------------------------- the disk

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string DosPath(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Where the program's memory ends, from its map: the end of .bss and the
// stack's reserve.
struct Layout {
  long BssEnd = -1, StackReserve = -1;
};

Layout ReadLayout(const fs::path& map) {
  std::ifstream in(map);
  if (!in) throw std::runtime_error("cannot read " + map.string());
  Layout layout;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string address, name, equals;
    if (!(words >> address >> name >> equals) || equals != "=") continue;
    if (name == "__bss_end") layout.BssEnd = std::stol(address, nullptr, 16);
    if (name == "StackReserve") layout.StackReserve = std::stol(address, nullptr, 16);
  }
  if (layout.BssEnd < 0 || layout.StackReserve < 0)
    throw std::runtime_error(map.string() + ": no __bss_end or StackReserve");
  return layout;
}

// The paragraphs of a block (from the PSP) whose top leaves heap bytes of
// heap below the stack: the stack pointer starts 2 below the top.
int BlockParagraphs(const Layout& layout, int heap) {
  long top = layout.BssEnd + layout.StackReserve + heap + 2;
  if (top > 0x10000) throw std::runtime_error("freedos block heap: more than 64 KiB");
  return static_cast<int>(heap >= 0 ? (top + 15) / 16 : top / 16);
}

// The line that starts the program, as the shell runs it.
std::string Command(const Plan& plan, const Layout& layout) {
  std::string run;
  const Extras& x = plan.X;
  if (x.UnderAid || x.BlockHeap || x.SpAtTop || x.Version || x.NoFail || x.Critical) {
    run = "\\AID RUN";
    if (x.BlockHeap) run += " /M:" + std::to_string(BlockParagraphs(layout, *x.BlockHeap));
    if (x.SpAtTop) run += " /S";
    if (x.Version)
      run += " /V:" + std::to_string(x.Version->first) + "." + std::to_string(x.Version->second);
    if (x.Critical) run += " /C";
    if (x.NoFail) run += " /F";
    run += " \\LINELIST.COM";
  } else {
    run = "\\LINELIST.COM";
  }
  switch (plan.S.Stdin) {
    case Scenario::StdinFile:
      return run + " < " + DosPath(plan.S.StdinName);
    case Scenario::StdinPipe:
      return "TYPE " + DosPath(plan.S.StdinName) + " | " + run;
    case Scenario::StdinNull:
      return run + " < NUL";
    default:
      return run;
  }
}

void Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed: " + argv.back());
}

// A copy of the floppy with the programs, one directory per case and a batch
// file that runs them in order.
void MakeDisk(const fs::path& image, const fs::path& copy, const fs::path& dosDir,
              const std::vector<Plan*>& plans, const Layout& layout, const fs::path& work) {
  fs::path tree = work / "disk";
  fs::remove_all(tree);
  fs::create_directories(tree);
  fs::copy_file(dosDir / "LINELIST.COM", tree / "LINELIST.COM");
  fs::copy_file(dosDir / "AID.COM", tree / "AID.COM");
  std::ofstream autoexec(tree / "AUTOEXEC.BAT", std::ios::binary);
  autoexec << "@ECHO OFF\r\n\\AID HOOK\r\nCALL \\RUN.BAT\r\n\\AID QUIT\r\n";
  autoexec.close();
  std::ofstream batch(tree / "RUN.BAT", std::ios::binary);
  batch << "@ECHO OFF\r\n";
  for (Plan* p : plans) {
    fs::path dir = tree / p->Dir;
    fs::create_directories(dir);
    for (const Fixture& f : p->S.Fixtures) {
      if (f.Kind == Fixture::Directory) {
        fs::create_directories(dir / f.Name);
      } else {
        fs::create_directories((dir / f.Name).parent_path());
        WriteBytes(dir / f.Name, FixtureBytes(f));
      }
    }
    batch << "CLS\r\nCD \\" << p->Dir << "\r\n\\AID BEGIN " << p->Dir << "\r\n"
          << Command(*p, layout) << "\r\n\\AID END %ERRORLEVEL%\r\nCD \\\r\n";
  }
  batch.close();
  fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> mcopy = {"mcopy", "-s", "-o", "-i", copy.string()};
  for (const auto& entry : fs::directory_iterator(tree)) mcopy.push_back(entry.path().string());
  mcopy.push_back("::/");
  Run(mcopy);
}

// ------------------------------------------------------------ the checks

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> ScreenRows(const MachineScreen& screen) {
  std::vector<std::string> rows;
  for (int r = 0; r < screen.Rows; ++r) {
    std::string row;
    for (int c = 0; c < screen.Columns; ++c)
      AppendUtf8(row, Cp437(static_cast<std::uint8_t>(
                          screen.Cells[static_cast<std::size_t>(r * screen.Columns + c)] & 0xFF)));
    rows.push_back(TrimRight(row));
  }
  return rows;
}

std::string ShowScreen(const MachineScreen& screen) {
  std::string out;
  std::vector<std::string> rows = ScreenRows(screen);
  for (std::size_t r = 0; r < rows.size(); ++r)
    out += "      " + std::to_string(r + 1) + "\t|" + rows[r] + "\n";
  return out + "      cursor " + std::to_string(screen.CursorRow + 1) + " " +
         std::to_string(screen.CursorColumn + 1) + ", mode " + std::to_string(screen.Mode) + "\n";
}

void CheckSteps(const std::vector<const Step*>& steps, const MachineScreen& screen,
                std::vector<std::string>& failures) {
  std::vector<std::string> rows = ScreenRows(screen);
  bool show = false;
  for (const Step* step : steps) {
    std::string where = "line " + std::to_string(step->Line) + ": ";
    switch (step->Kind) {
      case Step::RowEnds: {
        const std::string& row = rows.at(static_cast<std::size_t>(step->FirstRow - 1));
        std::string want = TrimRight(step->Lines[0]);
        if (row.size() < want.size() ||
            row.compare(row.size() - want.size(), want.size(), want) != 0) {
          failures.push_back(where + "row " + std::to_string(step->FirstRow) + " is \"" + row +
                             "\", expected to end with \"" + want + "\"");
          show = true;
        }
        break;
      }
      case Step::Nowhere:
        for (std::size_t r = 0; r < rows.size(); ++r)
          if (rows[r].find(step->Lines[0]) != std::string::npos) {
            failures.push_back(where + "row " + std::to_string(r + 1) + " holds \"" +
                               step->Lines[0] + "\"");
            show = true;
          }
        break;
      case Step::Screen:
      case Step::Row: {
        int first = step->FirstRow - 1;
        int last =
            step->Kind == Step::Screen ? screen.Rows : first + static_cast<int>(step->Lines.size());
        for (int r = first; r < last && r < screen.Rows; ++r) {
          std::size_t k = static_cast<std::size_t>(r - first);
          std::string want = k < step->Lines.size() ? TrimRight(step->Lines[k]) : "";
          if (rows[static_cast<std::size_t>(r)] != want) {
            failures.push_back(where + "row " + std::to_string(r + 1) + " is \"" +
                               rows[static_cast<std::size_t>(r)] + "\", expected \"" + want + "\"");
            show = true;
          }
        }
        break;
      }
      case Step::Cursor:
        if (screen.CursorRow + 1 != step->Rows || screen.CursorColumn + 1 != step->Columns)
          failures.push_back(where + "cursor at " + std::to_string(screen.CursorRow + 1) + " " +
                             std::to_string(screen.CursorColumn + 1) + ", expected " +
                             std::to_string(step->Rows) + " " + std::to_string(step->Columns));
        break;
      default:
        break;
    }
  }
  if (show) failures.push_back("the screen there:\n" + ShowScreen(screen));
}

// The value of key=value in a report line, or "".
std::string Field(const std::string& line, const std::string& key) {
  std::istringstream words(line);
  for (std::string word; words >> word;)
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  return "";
}

constexpr std::uint8_t TerminateVector = 0x22;  // the shell's EXEC sets it
constexpr std::uint8_t GraphicsFontVector = 0x1F;
constexpr std::uint8_t FontVector = 0x43;

// What is left behind: every vector as before the run, the BIOS's break flag
// clear and its keyboard buffer empty.
void CheckLeftBehind(const MachineScreen& before, const MachineScreen& after,
                     std::vector<std::string>& failures) {
  std::string changed;
  bool switched = before.Mode != after.Mode;
  for (int v = 0; v < 256; ++v) {
    if (v == TerminateVector || (switched && (v == GraphicsFontVector || v == FontVector)))
      continue;
    if (std::memcmp(&before.Low[static_cast<std::size_t>(v * 4)],
                    &after.Low[static_cast<std::size_t>(v * 4)], 4) != 0) {
      char name[8];
      std::snprintf(name, sizeof name, " %02Xh", v);
      changed += name;
    }
  }
  if (!changed.empty()) failures.push_back("interrupt vectors left changed:" + changed);
  if (after.Low[0x471] & 0x80)
    failures.push_back("the BIOS's break flag (0040h:0071h) is left set");
  std::uint16_t head = static_cast<std::uint16_t>(after.Low[0x41A] | after.Low[0x41B] << 8);
  std::uint16_t tail = static_cast<std::uint16_t>(after.Low[0x41C] | after.Low[0x41D] << 8);
  if (head != tail) failures.push_back("keys are left in the BIOS keyboard buffer");
}

// ------------------------------------------------------------ the drive

// Runs the plans in one boot, in order. Returns the plans that did not get
// to run because the machine hung or was given up.
std::vector<Plan*> Drive(QemuMachine& machine, const std::vector<Plan*>& plans,
                         const Layout& layout) {
  std::size_t next = 0;  // the plan whose BEGIN comes next
  Plan* current = nullptr;
  std::size_t item = 0;
  enum Phase { Between, Begun, Running, Ending } phase = Between;
  MachineScreen before;
  std::string runReport, batchCode;
  int recoveries = 0;
  auto fail = [&](const std::string& why) {
    if (current != nullptr) current->Failures.push_back(why);
  };
  for (;;) {
    std::optional<std::string> message = machine.NextMessage(MessageTimeoutMs);
    if (!message) {
      if (current != nullptr) {
        std::string screen;
        try {
          screen = "; the screen:\n" + ShowScreen(machine.Screen());
        } catch (const std::exception&) {
          screen = ", and QEMU has gone";
        }
        fail("the machine said nothing for " + std::to_string(MessageTimeoutMs / 1000) +
             " s: the run hung" + screen);
      }
      std::vector<Plan*> rest;
      for (std::size_t i = next; i < plans.size(); ++i) rest.push_back(plans[i]);
      if (next == 0) throw std::runtime_error("FreeDOS did not start the cases (see qemu.log)");
      if (current == nullptr && !rest.empty()) {
        // Between cases: the one before let the batch go no further.
        plans[next - 1]->Failures.push_back("the batch did not go on to the next case");
      }
      return rest;
    }
    const std::string& m = *message;
    if (Trace) std::cout << "      < " << m << "\n";
    if (m == "Q") return {};
    if (m.rfind("B ", 0) == 0) {
      if (next >= plans.size() || m.substr(2) != plans[next]->Dir)
        throw std::runtime_error("the machine began an unknown case: " + m);
      current = plans[next++];
      current->Ran = true;
      phase = Begun;
      item = 0;
      recoveries = 0;
      runReport.clear();
      batchCode.clear();
      continue;
    }
    if (current == nullptr) continue;
    if (m.rfind("K ", 0) == 0) {
      fail("a key was left for the next program to read: " + m.substr(2) + "h");
      continue;
    }
    if (m.rfind("R ", 0) == 0) {
      runReport = m;
      continue;
    }
    if (m.rfind("E ", 0) == 0) {
      batchCode = m.substr(2);
      phase = Ending;
      continue;
    }
    if (m != "W") continue;

    if (phase == Begun) {
      before = machine.Screen();
      phase = Running;
      machine.Press({"f10"});
      continue;
    }
    if (phase == Ending) {
      MachineScreen after = machine.Screen();
      Plan& p = *current;
      CheckSteps(p.EndChecks, after, p.Failures);
      for (; item < p.Items.size(); ++item)
        if (p.Items[item].IsKey()) {
          fail("the run ended before all its keys were typed");
          break;
        } else {
          fail("line " + std::to_string(p.Items[item].Checks.front()->Line) +
               ": the program never waited for a key there");
        }
      int want = p.S.ExitCode.value_or(0);
      if (batchCode != std::to_string(want))
        fail("exit code " + batchCode + " as the batch reads it, expected " + std::to_string(want));
      if (runReport.find("squeeze=failed") != std::string::npos) {
        fail("AID.COM could not give the program the block asked for");
      } else if (!runReport.empty()) {
        if (Field(runReport, "exit") != batchCode)
          fail("AID.COM saw exit code " + Field(runReport, "exit") + ", the batch " + batchCode);
        if (Field(runReport, "exec") != "0") fail("EXEC failed: " + runReport);
        if (Field(runReport, "keys") != "0")
          fail("it left keys in the BIOS keyboard buffer: " + runReport);
        if (Field(runReport, "break") != "0")
          fail("it left the BIOS's break flag set: " + runReport);
        if (p.X.BlockHeap &&
            Field(runReport, "block") != std::to_string(BlockParagraphs(layout, *p.X.BlockHeap)))
          fail("the program's block was not the one asked for: " + runReport);
        if (p.X.BlockHeap && Field(runReport, "guard") != "ok")
          fail("the guard above the program's block was " + Field(runReport, "guard") + ": " +
               runReport);
        if (p.X.Version && p.X.Version->first < 2 && Field(runReport, "dos1") != "0")
          fail("it called DOS functions that DOS 1 does not have: " + runReport);
        std::string critical = Field(runReport, "critical");
        if (p.X.Critical && critical != std::to_string(*p.X.Critical))
          fail(critical + " critical errors, expected " + std::to_string(*p.X.Critical));
      }
      CheckLeftBehind(before, after, p.Failures);
      current = nullptr;
      phase = Between;
      machine.Press({"f10"});
      continue;
    }
    if (phase != Running) continue;

    Plan& p = *current;
    if (item < p.Items.size() && !p.Items[item].IsKey()) {
      CheckSteps(p.Items[item].Checks, machine.Screen(), p.Failures);
      ++item;
    }
    if (item < p.Items.size()) {
      machine.Press(p.Items[item++].Keys);
      while (item < p.Items.size() && p.Items[item].IsKey() && p.Items[item].Now)
        machine.Press(p.Items[item++].Keys);
      continue;
    }
    // It waits with nothing left to type: the program, or the shell asking.
    MachineScreen screen = machine.Screen();
    fail("the machine waits for a key after the last step; the screen:\n" + ShowScreen(screen));
    if (++recoveries > MaxRecoveries) {
      std::vector<Plan*> rest;
      for (std::size_t i = next; i < plans.size(); ++i) rest.push_back(plans[i]);
      return rest;
    }
    bool shellAsks = false;
    for (const std::string& row : ScreenRows(screen))
      if (row.find("(Yes/No/All)") != std::string::npos) shellAsks = true;
    if (shellAsks)
      machine.Press({"n"});
    else
      machine.Press({"ctrl", "pause"});
  }
}

// The program only reads: every fixture as it was, nothing new beside them.
void CheckFixtures(Plan& plan, const fs::path& back) {
  fs::path dir = back / plan.Dir;
  std::vector<std::string> expected;
  auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
  };
  for (const Fixture& f : plan.S.Fixtures) {
    expected.push_back(upper(f.Name.substr(0, f.Name.find('/'))));
    if (f.Kind == Fixture::File && ReadBytes(dir / upper(f.Name)) != FixtureBytes(f))
      plan.Failures.push_back("fixture " + f.Name + " was changed");
  }
  if (!fs::exists(dir)) return;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = upper(entry.path().filename().string());
    if (std::find(expected.begin(), expected.end(), name) == expected.end())
      plan.Failures.push_back("a file appeared: " + entry.path().filename().string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path image, dosDir, work, map;
  bool keep = false;
  std::vector<std::string> tables, only;
  bool names = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (names)
      only.push_back(a);
    else if (a == "--")
      names = true;
    else if (a == "--image" && i + 1 < argc)
      image = argv[++i];
    else if (a == "--dos" && i + 1 < argc)
      dosDir = argv[++i];
    else if (a == "--work" && i + 1 < argc)
      work = argv[++i];
    else if (a == "--map" && i + 1 < argc)
      map = argv[++i];
    else if (a == "--keep")
      keep = true;
    else if (a == "--trace")
      Trace = true;
    else
      tables.push_back(a);
  }
  if (const char* from = std::getenv("FREEDOS_IMAGE"); from != nullptr && *from != '\0')
    image = from;
  if (dosDir.empty() || work.empty() || map.empty() || tables.empty()) {
    std::cerr << "usage: freedos_runner --image FLOPPY --dos DIR --work DIR --map LINELIST-MAP "
                 "[--keep] [--trace] TABLE.scn|DIR... [-- NAME...]\n";
    return 2;
  }
  try {
    fs::remove_all(work);
    fs::create_directories(work);
    work = fs::canonical(work);

    std::vector<std::string> files;
    for (const std::string& t : tables) {
      if (!fs::is_directory(t)) {
        files.push_back(t);
        continue;
      }
      std::vector<std::string> found;
      for (const auto& entry : fs::directory_iterator(t))
        if (entry.path().extension() == ".scn") found.push_back(entry.path().string());
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    }
    std::vector<Plan> plans;
    for (const std::string& t : files)
      for (Plan& p : ReadTable(t, work)) plans.push_back(std::move(p));

    if (image.empty() || !fs::is_regular_file(image)) {
      std::cout << "skip  all " << plans.size() << " FreeDOS cases: no boot floppy at "
                << (image.empty() ? std::string("(none given)") : image.string())
                << "; point FREEDOS_IMAGE at a FreeDOS boot floppy image to run them\n";
      return 77;
    }
    Layout layout = ReadLayout(map);
    std::vector<Plan*> runs;
    int skipped = 0;
    for (Plan& p : plans) {
      if (!only.empty() && std::find(only.begin(), only.end(), p.S.Name) == only.end()) continue;
      MakePlan(p);
      if (!p.Skip.empty()) {
        std::cout << "skip  " << p.S.Name << " (" << p.Skip << ")\n";
        ++skipped;
        continue;
      }
      char dir[16];
      std::snprintf(dir, sizeof dir, "S%03zu", runs.size() + 1);
      p.Dir = dir;
      runs.push_back(&p);
    }

    fs::path copy = work / "FREEDOS.IMG";
    std::vector<Plan*> pending = runs;
    while (!pending.empty()) {
      std::cout.flush();
      MakeDisk(image, copy, dosDir, pending, layout, work);
      std::vector<Plan*> rest;
      {
        QemuMachine machine({copy, work, true});
        rest = Drive(machine, pending, layout);
        machine.Stop();
      }
      fs::path back = work / "back";
      fs::remove_all(back);
      fs::create_directories(back);
      for (Plan* p : pending) {
        if (!p->Ran) continue;
        Run({"mcopy", "-s", "-n", "-i", copy.string(), "::/" + p->Dir, back.string()});
        CheckFixtures(*p, back);
      }
      if (rest.size() == pending.size()) {
        // Not one of them ran: report them all rather than loop.
        for (Plan* p : rest) p->Failures.push_back("it never ran");
        break;
      }
      pending = rest;
    }

    int passed = 0, failed = 0, known = 0;
    for (Plan* p : runs) {
      bool isKnown =
          !p->S.KnownFault.empty() && (p->S.KnownFaultOn.empty() || p->S.KnownFaultOn == "dos");
      if (isKnown && !p->Failures.empty()) {
        std::cout << "known " << p->S.Name << ": " << p->S.KnownFault << "\n";
        ++known;
      } else if (isKnown) {
        std::cout << "FAIL  " << p->S.Name << " (" << p->Table << ":" << p->S.Line << ")\n"
                  << "      passes, but is marked as a known fault: " << p->S.KnownFault << "\n";
        ++failed;
      } else if (p->Failures.empty()) {
        std::cout << "pass  " << p->S.Name << "\n";
        ++passed;
      } else {
        std::cout << "FAIL  " << p->S.Name << " (" << p->Table << ":" << p->S.Line << ")\n";
        for (const std::string& f : p->Failures) std::cout << "      " << f << "\n";
        ++failed;
      }
    }
    std::cout << passed << " passed, " << failed << " failed, " << known << " known faults, "
              << skipped << " not applicable on FreeDOS\n";
    if (!keep && failed == 0) fs::remove_all(work);
    return failed == 0 && passed > 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "freedos_runner: " << error.what() << "\n";
    return 2;
  }
}
