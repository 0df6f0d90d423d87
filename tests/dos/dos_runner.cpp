// Drives the screen scenario table through LINELIST.COM under DOSBox.
//
//   dos_runner --dos DIR --work DIR [--map LINELIST-MAP] [--keep] TABLE.scn|DIR...
//              [-- NAME...]
//
// Every applicable scenario becomes a directory with its fixtures and a key
// script for HARNESS.COM; one batch file runs them all in one DOSBox start
// (headless, no sound, under a timeout). The dumps are then compared with
// the scenarios: screens and cursors where they stand, exit codes, bells,
// and for every run the vectors put back and the fixtures untouched.
//
// A table may hold DOS-only directives, which this runner takes out before
// the shared reader sees the table (inside a scenario, before its steps):
//
//   dos mode N                 start in video mode N (e.g. 0x13, graphics)
//   dos fill ATTR CHAR ROW COL fill the screen, cursor at ROW COL (from 1)
//   dos attributes ATTR        every cell of the final screen has ATTR
//   dos final-mode N           the video mode at the end
//   dos heap-file NAME LINES FREE
//                              a fixture of LINES lines that leaves exactly
//                              FREE bytes of the heap after loading; line 2
//                              holds 48 bytes (its node: 53, as the inserted
//                              line's) and the last line 20 (its node: 25)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "code_page_437.h"
#include "harness_format.h"
#include "model.h"
#include "scenario.h"
#include "utf8.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- the plan

struct DosExtras {
  std::optional<int> Mode;
  bool Fill = false;
  int FillAttribute = 0, FillCharacter = ' ', FillRow = 1, FillColumn = 1;
  std::optional<int> Attributes;
  std::optional<int> FinalMode;
  struct HeapFile {
    std::string Name;
    int Lines = 0, Free = 0;
  };
  std::vector<HeapFile> HeapFiles;
};

// Where a group of expectations is checked.
struct Check {
  enum Where { AtMarker, AtEnd } At = AtEnd;
  int Marker = 0;  // the how-manieth marker
  std::vector<const Step*> Steps;
};

struct Plan {
  Scenario S;
  std::string Table;  // the file it came from, for messages
  DosExtras Extras;
  std::string Skip;  // why it does not run on DOS
  std::string Dir;   // S001 ...
  std::vector<std::uint16_t> Events;
  std::vector<Check> Checks;
  bool Ran = false;
};

// Key names to what the BIOS returns for them: scan code << 8 | character.
// Grey keys as the enhanced functions give them (E0h); the harness turns
// them into 00h for the old ones.
const std::map<std::string, std::uint16_t>& DosKeys() {
  static const std::map<std::string, std::uint16_t> keys = {
      {"Enter", 0x1C0D},  {"Esc", 0x011B},      {"Backspace", 0x0E08}, {"Tab", 0x0F09},
      {"Up", 0x48E0},     {"Down", 0x50E0},     {"Right", 0x4DE0},     {"Left", 0x4BE0},
      {"Home", 0x47E0},   {"End", 0x4FE0},      {"Insert", 0x52E0},    {"Delete", 0x53E0},
      {"PageUp", 0x49E0}, {"PageDown", 0x51E0}, {"F1", 0x3B00},        {"F2", 0x3C00},
      {"F3", 0x3D00},     {"F4", 0x3E00},       {"F5", 0x3F00},        {"F6", 0x4000},
      {"F7", 0x4100},     {"F8", 0x4200},       {"F9", 0x4300},        {"F10", 0x4400},
      {"F11", 0x8500},    {"F12", 0x8600},
  };
  return keys;
}

// Scan codes of the letter keys A..Z on a US keyboard.
constexpr std::uint8_t LetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

std::uint16_t CharacterKey(char c) {
  std::uint8_t byte = static_cast<std::uint8_t>(c);
  std::uint8_t scan = 0;
  if (c >= 'a' && c <= 'z') scan = LetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') scan = LetterScan[c - 'A'];
  if (c >= '1' && c <= '9') scan = static_cast<std::uint8_t>(0x02 + (c - '1'));
  if (c == '0') scan = 0x0B;
  if (c == ' ') scan = 0x39;
  return static_cast<std::uint16_t>(scan << 8 | byte);
}

// The BIOS key for one key of the table; false for one DOS cannot type.
bool KeyWord(const Key& key, std::uint16_t& word, bool& isBreak) {
  isBreak = false;
  const std::string& name = key.Name;
  if (name.size() == 1) {
    word = CharacterKey(name[0]);
    return true;
  }
  if (name == "Ctrl-C") {  // the break key of the table: Ctrl-Break here
    isBreak = true;
    return true;
  }
  if (name.size() == 6 && name.rfind("Ctrl-", 0) == 0) {
    int letter = name[5] - 'A';
    word = static_cast<std::uint16_t>(LetterScan[letter] << 8 | (letter + 1));
    return true;
  }
  if (name.size() == 5 && name.rfind("Alt-", 0) == 0) {
    char c = name[4];
    std::uint8_t scan = 0x10;  // some key; Alt gives no character either way
    if (c >= 'a' && c <= 'z') scan = LetterScan[c - 'a'];
    if (c >= 'A' && c <= 'Z') scan = LetterScan[c - 'A'];
    word = static_cast<std::uint16_t>(scan << 8);
    return true;
  }
  auto found = DosKeys().find(name);
  if (found == DosKeys().end()) return false;
  word = found->second;
  return true;
}

// The heap of LINELIST.COM holds at least this many bytes (its linker
// script makes sure); a shared scenario that needs more does not apply.
constexpr std::size_t GuaranteedHeap = 50000;
constexpr std::size_t NodeLink = 4;  // a near pointer of the 16-bit build: 32 bits

// The bytes of nodes a run over this text needs: the anchor, every line and
// the inserted one.
std::size_t HeapNeed(const std::vector<std::uint8_t>& text) {
  std::size_t need = NodeLink + NodeLink + 1 + 48;
  for (const Line& line : ModelLoad(text)) need += NodeLink + 1 + line.size();
  return need;
}

bool IsDosComponent(const std::string& name) {
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (ext.find('.') != std::string::npos) return false;
  for (char c : base + ext) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c)) return false;
  }
  return true;
}

// A relative path of 8.3 components, separated by '/'.
bool IsDosName(const std::string& path) {
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    if (!IsDosComponent(path.substr(start, slash - start))) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

std::string TopComponent(const std::string& path) {
  std::string top = path.substr(0, path.find('/'));
  std::transform(top.begin(), top.end(), top.begin(), ::toupper);
  return top;
}

bool IsScreenExpectation(const Step& step) {
  return step.Kind == Step::Screen || step.Kind == Step::Row || step.Kind == Step::RowEnds ||
         step.Kind == Step::Nowhere || step.Kind == Step::Cursor;
}

// Builds the key script and the checks, or says why the scenario cannot run.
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
  for (const Fixture& f : s.Fixtures) {
    if (f.Kind == Fixture::Fifo) return void(plan.Skip = "named pipe");
    if (f.Unreadable) return void(plan.Skip = "unreadable file (DOS has no such thing)");
    if (!IsDosName(f.Name)) return void(plan.Skip = "file name not 8.3: " + f.Name);
    if (s.Only != "dos" && f.Kind == Fixture::File && HeapNeed(FixtureBytes(f)) > GuaranteedHeap)
      return void(plan.Skip = "its lines need more than the DOS heap's " +
                              std::to_string(GuaranteedHeap) + " bytes");
  }
  // Typed standard input ends with the terminal's Ctrl-D on Linux; DOS ends
  // it with Ctrl-Z Enter, and Ctrl-D there is a character like any other.
  bool typedText = s.Stdin == Scenario::StdinTty && !s.Steps.empty() &&
                   s.Steps[0].Kind == Step::Type && !s.Steps[0].Keys.empty() &&
                   s.Steps[0].Keys[0].Name == "Enter";
  for (const Step& step : s.Steps)
    for (const Key& key : step.Keys)
      if (typedText && key.Name == "Ctrl-D")
        return void(plan.Skip = "typed text ended by the terminal's Ctrl-D");

  std::size_t lastAction = 0;
  bool anyAction = false;
  for (std::size_t i = 0; i < s.Steps.size(); ++i)
    if (s.Steps[i].IsAction()) lastAction = i, anyAction = true;

  int markers = 0;
  bool open = false;  // an expectation group at the current point
  for (std::size_t i = 0; i < s.Steps.size(); ++i) {
    const Step& step = s.Steps[i];
    if (IsScreenExpectation(step)) {
      bool atEnd = !anyAction || i > lastAction;
      if (atEnd) {
        // Checked once the run has ended by itself.
        if (plan.Checks.empty() || plan.Checks.back().At != Check::AtEnd)
          plan.Checks.push_back(Check{Check::AtEnd, 0, {}});
      } else if (!open) {
        if (markers == harness::MaxSnapshots - 1) return void(plan.Skip = "too many checkpoints");
        plan.Events.push_back(harness::EventSnapshot);
        plan.Checks.push_back(Check{Check::AtMarker, markers++, {}});
        open = true;
      }
      plan.Checks.back().Steps.push_back(&step);
      continue;
    }
    switch (step.Kind) {
      case Step::Type: {
        open = false;
        bool first = true;
        for (const Key& key : step.Keys) {
          if (key.Pause) continue;
          std::uint16_t word = 0;
          bool isBreak = false;
          if (!KeyWord(key, word, isBreak)) return void(plan.Skip = "key " + key.Name);
          if (isBreak)
            plan.Events.push_back(step.Now && first && !plan.Events.empty() ? harness::EventBreakNow
                                                                            : harness::EventBreak);
          else
            plan.Events.push_back(word);
          first = false;
        }
        break;
      }
      case Step::WaitIdle:
        open = false;
        break;
      default:
        return void(plan.Skip = "a Linux-only step");
    }
  }
  if (plan.Events.size() > static_cast<std::size_t>(harness::MaxEvents))
    plan.Skip = "too many keys";
}

// Takes the DOS-only directives out of a table; the rest goes to the shared
// reader unchanged (line numbers kept).
std::vector<Plan> ReadTable(const std::string& path, const fs::path& work) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read");
  std::map<std::string, DosExtras> extras;
  std::string current, text, line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "scenario") words >> current;
    if (word != "dos") {
      text += line + "\n";
      continue;
    }
    text += "#\n";
    std::string what;
    words >> what;
    DosExtras& e = extras[current];
    auto value = [&]() {
      std::string v;
      if (!(words >> v))
        throw std::runtime_error(path + ":" + std::to_string(number) + ": dos " + what +
                                 ": missing number");
      return static_cast<int>(std::stol(v, nullptr, 0));
    };
    if (what == "mode") {
      e.Mode = value();
    } else if (what == "fill") {
      e.Fill = true;
      e.FillAttribute = value();
      e.FillCharacter = value();
      e.FillRow = value();
      e.FillColumn = value();
    } else if (what == "attributes") {
      e.Attributes = value();
    } else if (what == "final-mode") {
      e.FinalMode = value();
    } else if (what == "heap-file") {
      DosExtras::HeapFile file;
      if (!(words >> std::quoted(file.Name)))
        throw std::runtime_error(path + ":" + std::to_string(number) +
                                 ": dos heap-file: missing name");
      file.Lines = value();
      file.Free = value();
      e.HeapFiles.push_back(file);
    } else {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": unknown dos directive " +
                               what);
    }
  }
  fs::path copy = work / (fs::path(path).filename().string() + ".shared");
  std::ofstream(copy, std::ios::binary) << text;
  std::vector<Plan> plans;
  try {
    for (Scenario& s : ReadScenarios(copy.string())) {
      Plan plan;
      plan.Extras = extras[s.Name];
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

// ------------------------------------------------------------ the DOS side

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

void CopyPath(char (&to)[harness::PathLength], const std::string& from) {
  if (from.size() >= sizeof to) throw std::runtime_error("path too long: " + from);
  std::memset(to, 0, sizeof to);
  std::memcpy(to, from.data(), from.size());
}

// The heap's size in LINELIST.COM as linked, from its map: the segment's
// top stack pointer less the stack's reserve and the program.
std::size_t HeapCapacity(const fs::path& map) {
  std::ifstream in(map);
  if (!in) throw std::runtime_error("cannot read " + map.string());
  long end = -1, reserve = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string address, name, equals;
    if (!(words >> address >> name >> equals) || equals != "=") continue;
    if (name == "__bss_end") end = std::stol(address, nullptr, 16);
    if (name == "StackReserve") reserve = std::stol(address, nullptr, 16);
  }
  if (end < 0 || reserve < 0)
    throw std::runtime_error(map.string() + ": no __bss_end or StackReserve");
  return static_cast<std::size_t>(0xFFFE - reserve - end);
}

std::size_t Capacity;  // of the heap, when a map was given

// A text of lines lines whose nodes leave exactly free bytes of the heap.
std::vector<std::uint8_t> HeapFileBytes(const DosExtras::HeapFile& file) {
  if (Capacity == 0) throw std::runtime_error("dos heap-file needs --map");
  constexpr std::size_t Second = 48, Last = 20;
  if (file.Lines < 3) throw std::runtime_error("dos heap-file: at least 3 lines");
  std::size_t lines = static_cast<std::size_t>(file.Lines);
  std::size_t nodes = Capacity - static_cast<std::size_t>(file.Free) - NodeLink;  // less the anchor
  std::size_t text = nodes - lines * (NodeLink + 1) - Second - Last;
  std::size_t others = lines - 2;
  std::size_t base = text / others, longer = text % others;
  if (base + 1 > 255 || nodes > Capacity)
    throw std::runtime_error("dos heap-file: lines do not fit");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t other = i == 0 ? 0 : i - 1;  // its place among the other lines
    std::size_t length = i == 1 ? Second : i + 1 == lines ? Last : base + (other < longer ? 1 : 0);
    for (std::size_t k = 0; k < length; ++k)
      bytes.push_back(static_cast<std::uint8_t>('a' + (i + k) % 26));
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  return bytes;
}

void Prepare(Plan& plan, const fs::path& work) {
  fs::path dir = work / plan.Dir;
  fs::create_directories(dir);
  for (const Fixture& f : plan.S.Fixtures) {
    if (f.Kind == Fixture::Directory) {
      fs::create_directories(dir / f.Name);
    } else {
      fs::create_directories((dir / f.Name).parent_path());
      WriteBytes(dir / f.Name, FixtureBytes(f));
    }
  }
  for (const DosExtras::HeapFile& file : plan.Extras.HeapFiles) {
    WriteBytes(dir / file.Name, HeapFileBytes(file));
    // Checked afterwards like any fixture.
    Fixture fixture;
    fixture.Name = file.Name;
    Piece piece;
    piece.Text = ReadBytes(dir / file.Name);
    fixture.Pieces.push_back(piece);
    plan.S.Fixtures.push_back(fixture);
  }
  harness::Script script{};
  std::memcpy(script.Magic, "LLS1", 4);
  const DosExtras& e = plan.Extras;
  if (e.Mode) {
    script.Flags |= harness::SetMode;
    script.Mode = static_cast<std::uint8_t>(*e.Mode);
  }
  if (e.Fill) {
    script.Flags |= harness::FillScreen;
    script.FillAttribute = static_cast<std::uint8_t>(e.FillAttribute);
    script.FillCharacter = static_cast<std::uint8_t>(e.FillCharacter);
    script.CursorRow = static_cast<std::uint8_t>(e.FillRow - 1);
    script.CursorColumn = static_cast<std::uint8_t>(e.FillColumn - 1);
  }
  CopyPath(script.Child, "..\\LINELIST.COM");
  switch (plan.S.Stdin) {
    case Scenario::StdinFile:
    case Scenario::StdinPipe:  // DOS has no pipes; the bytes are the same
      script.Flags |= harness::StdinRedirected;
      CopyPath(script.StdinName, plan.S.StdinName);
      break;
    case Scenario::StdinNull:
      // An empty file: DOSBox's NUL device reads as zero bytes without end,
      // where DOS's own ends at once.
      script.Flags |= harness::StdinRedirected;
      CopyPath(script.StdinName, "..\\EMPTY.IN");
      WriteBytes(work / "EMPTY.IN", {});
      break;
    default:
      break;
  }
  CopyPath(script.DumpName, "..\\" + plan.Dir + ".DMP");
  script.EventCount = static_cast<std::uint16_t>(plan.Events.size());
  std::memcpy(&script.Events[0], plan.Events.data(), plan.Events.size() * sizeof(std::uint16_t));
  std::size_t size = offsetof(harness::Script, Events) + plan.Events.size() * 2;
  std::vector<std::uint8_t> bytes(size);
  std::memcpy(bytes.data(), &script, size);
  WriteBytes(work / (plan.Dir + ".SCR"), bytes);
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
  std::ofstream conf(work / "dosbox.conf", std::ios::binary);
  conf << "[sdl]\nfullscreen=false\nautolock=false\n"
       << "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
       << "[cpu]\ncore=auto\ncycles=max\n"
       << "[mixer]\nnosound=true\n"
       << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
       << "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\nmididevice=none\n"
       << "[autoexec]\nmount c \"" << work.string() << "\"\nc:\ncall RUN.BAT\nexit\n";
  conf.close();
  std::cout.flush();
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // DOSBox keeps its own settings under HOME: keep them in the work area.
    setenv("HOME", work.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string log = (work / "dosbox.log").string();
    std::freopen(log.c_str(), "w", stdout);
    std::freopen(log.c_str(), "a", stderr);
    std::freopen("/dev/null", "r", stdin);
    std::string seconds = std::to_string(timeout);
    std::string conf_path = (work / "dosbox.conf").string();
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
  std::vector<std::uint8_t> bytes = ReadBytes(path);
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

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> ScreenRows(const harness::Snapshot& shot) {
  std::vector<std::string> rows;
  for (int r = 0; r < harness::Rows; ++r) {
    std::string row;
    for (int c = 0; c < harness::Columns; ++c)
      AppendUtf8(row,
                 Cp437(static_cast<std::uint8_t>(shot.Cells[r * harness::Columns + c] & 0xFF)));
    rows.push_back(TrimRight(row));
  }
  return rows;
}

std::string ShowScreen(const harness::Snapshot& shot) {
  std::string out;
  std::vector<std::string> rows = ScreenRows(shot);
  for (std::size_t r = 0; r < rows.size(); ++r)
    out += "      " + std::to_string(r + 1) + "\t|" + rows[r] + "\n";
  out += "      cursor " + std::to_string(shot.CursorRow + 1) + " " +
         std::to_string(shot.CursorColumn + 1) + ", mode " + std::to_string(shot.Mode) + "\n";
  return out;
}

// Checks one group of expectations against a snapshot; adds to failures.
void CheckSteps(const Check& check, const harness::Snapshot& shot,
                std::vector<std::string>& failures) {
  std::vector<std::string> rows = ScreenRows(shot);
  bool showScreen = false;
  for (const Step* step : check.Steps) {
    std::string where = "line " + std::to_string(step->Line) + ": ";
    if (step->Kind == Step::RowEnds) {
      const std::string& row = rows[static_cast<std::size_t>(step->FirstRow - 1)];
      std::string want = TrimRight(step->Lines[0]);
      if (row.size() < want.size() ||
          row.compare(row.size() - want.size(), want.size(), want) != 0) {
        failures.push_back(where + "row " + std::to_string(step->FirstRow) + " is \"" + row +
                           "\", expected to end with \"" + want + "\"");
        showScreen = true;
      }
      continue;
    }
    if (step->Kind == Step::Nowhere) {
      for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].find(step->Lines[0]) != std::string::npos) {
          failures.push_back(where + "row " + std::to_string(r + 1) + " holds \"" + step->Lines[0] +
                             "\"");
          showScreen = true;
        }
      continue;
    }
    switch (step->Kind) {
      case Step::Screen:
      case Step::Row: {
        int first = step->FirstRow - 1;
        int last = step->Kind == Step::Screen ? harness::Rows
                                              : first + static_cast<int>(step->Lines.size());
        for (int r = first; r < last && r < harness::Rows; ++r) {
          std::size_t k = static_cast<std::size_t>(r - first);
          std::string want = k < step->Lines.size() ? TrimRight(step->Lines[k]) : "";
          if (rows[static_cast<std::size_t>(r)] != want) {
            failures.push_back(where + "row " + std::to_string(r + 1) + " is \"" +
                               rows[static_cast<std::size_t>(r)] + "\", expected \"" + want + "\"");
            showScreen = true;
          }
        }
        break;
      }
      case Step::Cursor:
        if (shot.CursorRow + 1 != step->Rows || shot.CursorColumn + 1 != step->Columns)
          failures.push_back(where + "cursor at " + std::to_string(shot.CursorRow + 1) + " " +
                             std::to_string(shot.CursorColumn + 1) + ", expected " +
                             std::to_string(step->Rows) + " " + std::to_string(step->Columns));
        break;
      default:
        break;
    }
  }
  if (showScreen) failures.push_back("the screen there:\n" + ShowScreen(shot));
}

std::vector<std::string> Compare(const Plan& plan, const Dump& dump, const fs::path& work) {
  std::vector<std::string> failures;
  const harness::DumpHeader& h = dump.Header;
  if (h.ExecError != 0) return {"EXEC failed with DOS error " + std::to_string(h.ExecError)};
  const harness::Snapshot* end = nullptr;
  const harness::Snapshot* runOut = nullptr;
  std::vector<const harness::Snapshot*> markers;
  for (const harness::Snapshot& shot : dump.Shots) {
    if (shot.Kind == harness::AtEnd) end = &shot;
    if (shot.Kind == harness::AtRunOut) runOut = &shot;
    if (shot.Kind == harness::AtMarker) markers.push_back(&shot);
  }
  if (end == nullptr) return {"the dump has no final screen"};

  if (runOut != nullptr)
    return {"the program still waits for a key after the last step; the screen:\n" +
            ShowScreen(*runOut)};
  if (h.ExitType != 0)
    failures.push_back("ended by DOS (termination type " + std::to_string(h.ExitType) +
                       "), not through its own exit");
  int wantExit = plan.S.ExitCode.value_or(0);
  if (h.ExitCode != wantExit)
    failures.push_back("exit code " + std::to_string(h.ExitCode) + ", expected " +
                       std::to_string(wantExit));
  if (h.ChangedVectors != 0) {
    std::ostringstream list;
    for (int i = 0; i < std::min<int>(h.ChangedVectors, harness::MaxChanged); ++i)
      list << " " << std::hex << static_cast<int>(h.Changed[i]) << "h";
    failures.push_back("interrupt vectors left changed:" + list.str());
  }
  if (plan.S.Bells && end->Bells != *plan.S.Bells)
    failures.push_back("bells " + std::to_string(end->Bells) + ", expected " +
                       std::to_string(*plan.S.Bells));

  for (const Check& check : plan.Checks) {
    const harness::Snapshot* shot = end;
    if (check.At == Check::AtMarker)
      shot = static_cast<std::size_t>(check.Marker) < markers.size()
                 ? markers[static_cast<std::size_t>(check.Marker)]
                 : nullptr;
    if (shot == nullptr) {
      failures.push_back("line " + std::to_string(check.Steps.front()->Line) +
                         ": the program never waited for a key there");
      continue;
    }
    CheckSteps(check, *shot, failures);
  }

  const DosExtras& e = plan.Extras;
  if (e.FinalMode && end->Mode != *e.FinalMode)
    failures.push_back("video mode " + std::to_string(end->Mode) + " at the end, expected " +
                       std::to_string(*e.FinalMode));
  if (e.Attributes) {
    int wrong = 0;
    int first = -1;
    for (int i = 0; i < harness::Rows * harness::Columns; ++i)
      if ((end->Cells[i] >> 8) != *e.Attributes) {
        if (first < 0) first = i;
        ++wrong;
      }
    if (wrong != 0) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "%d cells not in attribute %02Xh, the first at row %d column %d in %02Xh",
                    wrong, *e.Attributes, first / harness::Columns + 1,
                    first % harness::Columns + 1, end->Cells[first] >> 8);
      failures.push_back(text);
    }
  }
  if (plan.S.Model) {
    // The final listing as the independent model has it.
    if (!plan.S.FinalListing) {
      failures.push_back("model without a listing directive");
    } else {
      const Scenario::Listing& l = *plan.S.FinalListing;
      const Fixture* fixture = nullptr;
      for (const Fixture& f : plan.S.Fixtures)
        if (f.Name == l.Name) fixture = &f;
      if (fixture == nullptr) {
        failures.push_back("model: no fixture " + l.Name);
      } else {
        std::vector<Line> lines = ModelLoad(FixtureBytes(*fixture));
        ModelDelete(lines, l.Delete);
        ModelInsert(lines, l.Insert);
        ModelScreen model = ModelListing(lines, harness::Rows, harness::Columns);
        std::vector<std::string> rows = ScreenRows(*end);
        for (std::size_t r = 0; r < rows.size(); ++r) {
          std::string want = r < model.Rows.size() ? TrimRight(model.Rows[r]) : "";
          if (rows[r] != want) {
            failures.push_back("model: row " + std::to_string(r + 1) + " is \"" + rows[r] +
                               "\", expected \"" + want + "\"");
            break;
          }
        }
        if (end->CursorRow != model.CursorRow || end->CursorColumn != model.CursorColumn)
          failures.push_back("model: cursor at " + std::to_string(end->CursorRow + 1) + " " +
                             std::to_string(end->CursorColumn + 1) + ", expected " +
                             std::to_string(model.CursorRow + 1) + " " +
                             std::to_string(model.CursorColumn + 1));
      }
    }
  }

  // The program only reads: every fixture as it was, nothing new beside them.
  fs::path dir = work / plan.Dir;
  std::vector<std::string> expected;
  for (const Fixture& f : plan.S.Fixtures) {
    expected.push_back(TopComponent(f.Name));
    if (f.Kind == Fixture::File && ReadBytes(dir / f.Name) != FixtureBytes(f))
      failures.push_back("fixture " + f.Name + " was changed");
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    if (std::find(expected.begin(), expected.end(), name) == expected.end())
      failures.push_back("a file appeared: " + entry.path().filename().string());
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dosDir, work;
  bool keep = false;
  std::vector<std::string> tables, only;
  bool names = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (names)
      only.push_back(a);
    else if (a == "--")
      names = true;
    else if (a == "--dos" && i + 1 < argc)
      dosDir = argv[++i];
    else if (a == "--work" && i + 1 < argc)
      work = argv[++i];
    else if (a == "--keep")
      keep = true;
    else if (a == "--map" && i + 1 < argc)
      Capacity = HeapCapacity(argv[++i]);
    else
      tables.push_back(a);
  }
  if (dosDir.empty() || work.empty() || tables.empty()) {
    std::cerr << "usage: dos_runner --dos DIR --work DIR [--map LINELIST-MAP] [--keep] "
                 "TABLE.scn|DIR... [-- NAME...]\n";
    return 2;
  }
  try {
    fs::remove_all(work);
    fs::create_directories(work);
    work = fs::canonical(work);
    fs::copy_file(dosDir / "LINELIST.COM", work / "LINELIST.COM");
    fs::copy_file(dosDir / "HARNESS.COM", work / "HARNESS.COM");

    // A directory stands for every table in it.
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
      Prepare(p, work);
      runs.push_back(&p);
    }

    // One DOSBox start for all; should one run hang, it is reported and the
    // ones after it get a start of their own.
    int failed = 0, passed = 0, knownFaults = 0;
    std::vector<Plan*> pending = runs;
    while (!pending.empty()) {
      int timeout = 30 + static_cast<int>(pending.size());
      bool ended = RunDosBox(pending, work, timeout);
      std::vector<Plan*> rest;
      bool hungFound = false;
      for (Plan* p : pending) {
        std::optional<Dump> dump = ReadDump(work / (p->Dir + ".DMP"));
        if (!dump) {
          if (ended || hungFound) {
            if (!ended) {
              rest.push_back(p);
              continue;
            }
            std::cout << "FAIL  " << p->S.Name << " (" << p->Table << ":" << p->S.Line << ")\n"
                      << "      no dump: the harness did not run or did not finish\n";
            ++failed;
          } else {
            hungFound = true;
            std::cout << "FAIL  " << p->S.Name << " (" << p->Table << ":" << p->S.Line << ")\n"
                      << "      DOSBox did not end within " << timeout << " s: the run hung\n";
            ++failed;
          }
          continue;
        }
        std::vector<std::string> failures = Compare(*p, *dump, work);
        // A known fault of the program is reported, not failed, until it is
        // mended; then its mark has to go.
        bool known =
            !p->S.KnownFault.empty() && (p->S.KnownFaultOn.empty() || p->S.KnownFaultOn == "dos");
        if (known && !failures.empty()) {
          std::cout << "known " << p->S.Name << ": " << p->S.KnownFault << "\n";
          ++knownFaults;
        } else if (known) {
          std::cout << "FAIL  " << p->S.Name << " (" << p->Table << ":" << p->S.Line << ")\n"
                    << "      passes, but is marked as a known fault: " << p->S.KnownFault << "\n";
          ++failed;
        } else if (failures.empty()) {
          std::cout << "pass  " << p->S.Name << "\n";
          ++passed;
        } else {
          std::cout << "FAIL  " << p->S.Name << " (" << p->Table << ":" << p->S.Line << ")\n";
          for (const std::string& f : failures) std::cout << "      " << f << "\n";
          ++failed;
        }
      }
      pending = rest;
    }
    std::cout << passed << " passed, " << failed << " failed, " << knownFaults << " known faults, "
              << skipped << " not applicable on DOS\n";
    if (!keep && failed == 0) fs::remove_all(work);
    return failed == 0 && passed > 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "dos_runner: " << error.what() << "\n";
    return 2;
  }
}
