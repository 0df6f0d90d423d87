// Runs the screen scenario table against linelist.exe under Wine: every
// scenario on a pseudo-terminal of its own, through Wine's console, started
// by the harness in that console. Usage:
//
//   wine_runner --wine LOADER --wineserver SERVER --prefix DIR --work DIR
//               --harness HARNESS.EXE --program LINELIST.EXE [--shared-server]
//               TABLE.scn|DIR... [-- NAME...]
//   wine_runner --wine LOADER --wineserver SERVER --prefix DIR --start|--stop
//
// One Wine server (with the services Wine starts) serves every run. A run
// starts it and stops it at the end, unless --shared-server says that
// --start has started it for several runs at once and --stop will end it.
//
// Wine draws its console onto the terminal with its own sequences, so the
// checks of the raw bytes that the Linux runner makes do not apply here. The
// screens are read from the terminal (libvterm), as a person would see them;
// at the end the harness's dump of the console's own cells must agree with
// them, every cell must have the colours the window had when the program
// started, and the console's modes, cursor and code pages must be as before.
// The harness hides the cursor before the program starts: wherever the
// table checks the cursor while the program waits, Wine must have shown it.
// The bell cannot be checked: Wine's console does not pass it on.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "model.h"
#include "scenario.h"
#include "terminal_model.h"
#include "wine_plan.h"
#include "wine_session.h"

namespace fs = std::filesystem;

namespace {

constexpr int WaitSeconds = 180;

struct Options {
  std::string Wine, Server, Prefix, Work, Harness, Program;
  enum { Run, Start, Stop } Action = Run;
  bool SharedServer = false;
  std::vector<std::string> Tables;
  std::set<std::string> Names;
};

std::vector<std::string> Environment(const Options& options) {
  return {"PATH=/usr/bin:/bin", "HOME=" + options.Work, "TERM=xterm", "LANG=C.UTF-8",
          "LC_ALL=C.UTF-8", "WINEPREFIX=" + options.Prefix, "WINEDEBUG=-all",
          // No prompts for add-ons and no menu entries: nothing here needs them.
          "WINEDLLOVERRIDES=mscoree=d;mshtml=d;winemenubuilder.exe=d"};
}

// Runs a Wine command to its end, detached from every terminal.
int RunDetached(const Options& options, std::vector<std::string> arguments) {
  std::vector<std::string> environment = Environment(options);
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::cout.flush();
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    setsid();
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    close_range(3, ~0u, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Root reads any file; a user of the program would not. Wine's server opens
// the files, so the whole tree under the runner goes without the right.
void DropFileOverride() {
  if (geteuid() != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return;
  std::uint32_t mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  data[0].effective &= mask;
  data[0].permitted &= mask;
  data[0].inheritable &= mask;
  syscall(SYS_capset, &header, data);
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the harness found in the console after the run.
struct Report {
  bool Read = false;
  unsigned long Exit = 0;
  std::string Before, After;
  int Rows = 0, Columns = 0, CursorRow = 0, CursorColumn = 0;
  int WrongColours = 0;
  std::string Colours;  // the start colours and the first cell in others
  std::vector<std::string> Cells;
};

Report ReadReport(const fs::path& path) {
  Report report;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "exit") {
      words >> report.Exit;
      report.Read = true;
    } else if (word == "before") {
      report.Before = line.substr(7);
    } else if (word == "after") {
      report.After = line.substr(6);
    } else if (word == "window") {
      words >> report.Rows >> report.Columns;
    } else if (word == "cursor") {
      words >> report.CursorRow >> report.CursorColumn;
    } else if (word == "colours") {
      std::string start;
      words >> start >> report.WrongColours;
      report.Colours = line.substr(8);
    } else if (word == "row") {
      std::string text = line.size() > 4 ? line.substr(4) : "";
      while (!text.empty() && text.back() == ' ') text.pop_back();
      report.Cells.push_back(text);
    }
  }
  return report;
}

class WineRun {
 public:
  WineRun(const Scenario& scenario, const Options& options, const fs::path& dir)
      : s_(scenario), options_(options), dir_(dir), terminal_(scenario.Rows, scenario.Columns) {}

  void Run();
  std::vector<std::string> Failures;

 private:
  void Fail(const Step* step, const std::string& what) {
    std::string where = step ? s_.File + ":" + std::to_string(step->Line) + ": " : "";
    Failures.push_back(where + what);
  }
  fs::path Files() const { return dir_ / "files"; }
  void MakeFixtures();
  void CheckFixtures();
  bool WaitIdle(const Step* step, const std::string& before);
  void Act(const Step& step);
  void Expect(const Step& step);
  void CompareRows(const Step* step, int firstRow, const std::vector<std::string>& rows,
                   bool toEnd);
  void CheckEnd();
  void CheckModel();
  std::string ScreenDump() const;

  const Scenario& s_;
  const Options& options_;
  fs::path dir_;
  TerminalModel terminal_;
  std::unique_ptr<WineSession> session_;
  std::vector<Bytes> fixtureBytes_;
  std::vector<std::string> entries_{""};
  std::size_t outputMark_ = 0;
  // Whether Wine last showed or hid the terminal's cursor, and the end of
  // the output before, where such a sequence may have been cut off.
  bool cursorShown_ = false;
  std::string tail_;
  void Watch(const std::uint8_t* bytes, std::size_t count);
};

// Wine shows and hides the terminal's cursor with ESC [ ? 25 h and l.
void WineRun::Watch(const std::uint8_t* bytes, std::size_t count) {
  static const std::string Prefix = "\x1b[?25";
  std::string text = tail_ + std::string(reinterpret_cast<const char*>(bytes), count);
  for (std::size_t at = text.find(Prefix); at != std::string::npos;
       at = text.find(Prefix, at + 1)) {
    std::size_t end = at + Prefix.size();
    if (end < text.size() && (text[end] == 'h' || text[end] == 'l'))
      cursorShown_ = text[end] == 'h';
  }
  tail_ = text.size() > Prefix.size() ? text.substr(text.size() - Prefix.size()) : text;
}

void WineRun::MakeFixtures() {
  fs::create_directories(Files());
  for (const Fixture& f : s_.Fixtures) {
    fs::path path = Files() / f.Name;
    fixtureBytes_.push_back(FixtureBytes(f));
    if (f.Kind == Fixture::Directory) {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const Bytes& b = fixtureBytes_.back();
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + f.Name);
    out.close();
    if (f.Unreadable) chmod(path.c_str(), 0);
  }
}

void WineRun::CheckFixtures() {
  std::set<std::string> expected;
  for (std::size_t i = 0; i < s_.Fixtures.size(); ++i) {
    const Fixture& f = s_.Fixtures[i];
    expected.insert(f.Name.substr(0, f.Name.find('/')));
    fs::path path = Files() / f.Name;
    std::error_code error;
    if (!fs::exists(path, error)) {
      Fail(nullptr, "fixture " + Quote(f.Name) + " is gone");
      continue;
    }
    if (f.Kind == Fixture::Directory) {
      if (!fs::is_directory(path)) Fail(nullptr, Quote(f.Name) + " is no longer a directory");
      continue;
    }
    if (f.Unreadable) chmod(path.c_str(), 0644);
    if (ReadBytes(path) != fixtureBytes_[i]) Fail(nullptr, "fixture " + Quote(f.Name) + " changed");
  }
  for (const auto& entry : fs::directory_iterator(Files())) {
    std::string name = entry.path().filename().string();
    if (!expected.count(name)) Fail(nullptr, "the run left a new file " + Quote(name));
  }
}

std::string WineRun::ScreenDump() const {
  std::string out;
  int row = 0, column = 0;
  terminal_.Cursor(row, column);
  int last = row;
  for (int r = 0; r < terminal_.Rows(); ++r)
    if (!terminal_.RowText(r).empty()) last = r;
  for (int r = 0; r <= last; ++r) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d", r + 1);
    out += std::string("      ") + number + " |" + terminal_.RowText(r) + "\n";
  }
  if (last + 1 < terminal_.Rows())
    out += "      (rows " + std::to_string(last + 2) + " to " + std::to_string(terminal_.Rows()) +
           " blank)\n";
  out += "      cursor " + std::to_string(row + 1) + " " + std::to_string(column + 1) + "\n";
  return out;
}

bool WineRun::WaitIdle(const Step* step, const std::string& before) {
  if (session_->WaitIdle(WaitSeconds)) return true;
  Fail(step, "timed out waiting for the program to wait for a key" +
                 (before.empty() ? "" : " before " + before));
  return false;
}

void WineRun::Act(const Step& step) {
  if (step.Kind == Step::WaitIdle) {
    WaitIdle(&step, "");
    return;
  }
  if (step.Kind == Step::WaitOutput) {
    // The bytes Wine's console draws, which the program's flushes cause.
    std::size_t target = outputMark_ + static_cast<std::size_t>(step.Count);
    if (!session_->WaitFor([&] { return session_->Exited() || session_->OutputBytes() >= target; },
                           WaitSeconds))
      Fail(&step, "timed out waiting for output");
    else if (session_->OutputBytes() < target)
      Fail(&step, "the run ended before " + std::to_string(step.Count) + " more bytes were drawn");
    outputMark_ = session_->OutputBytes();
    return;
  }
  if (step.Kind != Step::Type) return;
  for (std::size_t i = 0; i < step.Keys.size(); ++i) {
    const Key& key = step.Keys[i];
    if (!(step.Now && i == 0) && !WaitIdle(&step, key.Name)) return;
    if (session_->Exited()) {
      Fail(&step, "the harness ended (wait status " + std::to_string(session_->WaitStatus()) +
                      ") before the key " + key.Name + "; Wine said: " +
                      Quote(session_->Stderr().substr(0, 300)) + "; the screen:\n" + ScreenDump());
      return;
    }
    std::optional<Bytes> bytes = TypedBytes(key);
    if (!bytes) continue;
    session_->Type(*bytes);
    if (key.Name == "Enter")
      entries_.emplace_back();
    else if (bytes->size() == 1 && (*bytes)[0] >= 0x20 && (*bytes)[0] < 0x7F)
      entries_.back() += static_cast<char>((*bytes)[0]);
    else
      entries_.back() += '\x01';  // not a plain entry
  }
  outputMark_ = session_->OutputBytes();
}

void WineRun::CompareRows(const Step* step, int firstRow, const std::vector<std::string>& rows,
                          bool toEnd) {
  int last = toEnd ? terminal_.Rows() : firstRow - 1 + static_cast<int>(rows.size());
  std::string diff;
  for (int r = firstRow - 1; r < last; ++r) {
    std::size_t i = static_cast<std::size_t>(r - (firstRow - 1));
    std::string want = i < rows.size() ? rows[i] : "";
    while (!want.empty() && want.back() == ' ') want.pop_back();
    std::string got = r < terminal_.Rows() ? terminal_.RowText(r) : "(no such row)";
    if (want != got)
      diff += "      row " + std::to_string(r + 1) + ": expected |" + want + "\n" +
              "              got |" + got + "\n";
  }
  if (!diff.empty()) Fail(step, "screen differs:\n" + diff + "    the screen:\n" + ScreenDump());
}

void WineRun::Expect(const Step& step) {
  switch (step.Kind) {
    case Step::Screen:
      CompareRows(&step, step.FirstRow, step.Lines, true);
      break;
    case Step::Row:
      CompareRows(&step, step.FirstRow, step.Lines, false);
      break;
    case Step::RowEnds: {
      std::string want = step.Lines[0];
      while (!want.empty() && want.back() == ' ') want.pop_back();
      std::string got =
          step.FirstRow <= terminal_.Rows() ? terminal_.RowText(step.FirstRow - 1) : "";
      if (got.size() < want.size() || got.compare(got.size() - want.size(), want.size(), want) != 0)
        Fail(&step, "row " + std::to_string(step.FirstRow) + " does not end with |" + want +
                        "\n    the screen:\n" + ScreenDump());
      break;
    }
    case Step::Nowhere:
      for (int r = 0; r < terminal_.Rows(); ++r)
        if (terminal_.RowText(r).find(step.Lines[0]) != std::string::npos)
          Fail(&step, "row " + std::to_string(r + 1) + " holds |" + step.Lines[0] +
                          "\n    the screen:\n" + ScreenDump());
      break;
    case Step::Cursor: {
      int row = 0, column = 0;
      terminal_.Cursor(row, column);
      if (row + 1 != step.Rows || column + 1 != step.Columns)
        Fail(&step, "cursor at " + std::to_string(row + 1) + " " + std::to_string(column + 1) +
                        ", expected " + std::to_string(step.Rows) + " " +
                        std::to_string(step.Columns));
      if (!session_->Exited() && !cursorShown_) Fail(&step, "the cursor is hidden");
      break;
    }
    default:
      break;
  }
}

void WineRun::CheckModel() {
  std::string name;
  long del = 0, ins = 0;
  if (s_.FinalListing) {
    name = s_.FinalListing->Name;
    del = s_.FinalListing->Delete;
    ins = s_.FinalListing->Insert;
  } else {
    if (entries_.size() < 4) return Fail(nullptr, "model: needs three typed entries");
    for (int i = 0; i < 3; ++i)
      if (entries_[static_cast<std::size_t>(i)].find('\x01') != std::string::npos)
        return Fail(nullptr, "model: the entries must be typed plainly");
    name = entries_[0];
    try {
      del = std::stol(entries_[1]);
      ins = std::stol(entries_[2]);
    } catch (const std::exception&) {
      return Fail(nullptr, "model: the answers must be decimal numbers");
    }
  }
  const Bytes* text = nullptr;
  for (std::size_t i = 0; i < s_.Fixtures.size(); ++i)
    if (s_.Fixtures[i].Name == name) text = &fixtureBytes_[i];
  if (!text) return Fail(nullptr, "model: no fixture " + Quote(name));
  std::vector<Line> lines = ModelLoad(*text);
  ModelDelete(lines, del);
  ModelInsert(lines, ins);
  ModelScreen screen = ModelListing(lines, terminal_.Rows(), terminal_.Columns());
  CompareRows(nullptr, 1, screen.Rows, true);
  int row = 0, column = 0;
  terminal_.Cursor(row, column);
  if (row != screen.CursorRow || column != screen.CursorColumn)
    Fail(nullptr, "model: cursor at " + std::to_string(row + 1) + " " + std::to_string(column + 1) +
                      ", the model has " + std::to_string(screen.CursorRow + 1) + " " +
                      std::to_string(screen.CursorColumn + 1));
}

void WineRun::CheckEnd() {
  Report report = ReadReport(dir_ / "report.txt");
  if (!report.Read) {
    Fail(nullptr,
         "the harness left no report; Wine said: " + Quote(session_->Stderr().substr(0, 300)));
    return;
  }
  unsigned long want = static_cast<unsigned long>(s_.ExitCode.value_or(0));
  if (report.Exit != want)
    Fail(nullptr, "expected exit code " + std::to_string(want) + ", the program ended with " +
                      std::to_string(report.Exit));
  if (report.Before != report.After)
    Fail(nullptr, "the console was not put back: " + report.After + " instead of " + report.Before);
  if (report.WrongColours != 0)
    Fail(nullptr, std::to_string(report.WrongColours) +
                      " cells not in the colours found at start (start, count, first row, "
                      "column, colours: " +
                      report.Colours + ")");
  // The terminal shows what the console holds.
  if (report.Rows != terminal_.Rows() || report.Columns != terminal_.Columns()) {
    Fail(nullptr, "the console's window is " + std::to_string(report.Rows) + "x" +
                      std::to_string(report.Columns) + ", the terminal " +
                      std::to_string(terminal_.Rows()) + "x" + std::to_string(terminal_.Columns()));
  } else {
    for (int r = 0; r < report.Rows; ++r)
      if (report.Cells[static_cast<std::size_t>(r)] != terminal_.RowText(r)) {
        Fail(nullptr, "row " + std::to_string(r + 1) + " of the console is |" +
                          report.Cells[static_cast<std::size_t>(r)] + "; the terminal shows |" +
                          terminal_.RowText(r));
        break;
      }
    int row = 0, column = 0;
    terminal_.Cursor(row, column);
    if (row != report.CursorRow || column != report.CursorColumn)
      Fail(nullptr, "the console's cursor is at " + std::to_string(report.CursorRow + 1) + " " +
                        std::to_string(report.CursorColumn + 1) + ", the terminal's at " +
                        std::to_string(row + 1) + " " + std::to_string(column + 1));
  }
  for (const char* stream : {"out.txt", "err.txt"}) {
    Bytes written = ReadBytes(dir_ / stream);
    if (!written.empty())
      Fail(nullptr, std::string("the program wrote to standard ") +
                        (stream[0] == 'o' ? "output: " : "error: ") +
                        Quote(std::string(written.begin(), written.end()).substr(0, 80)));
  }
  if (s_.Model || s_.FinalListing) CheckModel();
}

void WineRun::Run() {
  MakeFixtures();
  WineSetup setup;
  setup.Loader = options_.Wine;
  setup.Directory = Files().string();
  setup.Rows = s_.Rows;
  setup.Columns = s_.Columns;
  setup.Environment = Environment(options_);
  setup.Arguments = {options_.Harness, WindowsPath((dir_ / "report.txt").string()),
                     WindowsPath((dir_ / "out.txt").string()),
                     WindowsPath((dir_ / "err.txt").string())};
  switch (s_.Stdin) {
    case Scenario::StdinFile:
      setup.Arguments.push_back("file");
      setup.Arguments.push_back(WindowsPath((Files() / s_.StdinName).string()));
      break;
    case Scenario::StdinPipe:
      setup.Arguments.push_back("pipe");
      setup.Arguments.push_back(WindowsPath((Files() / s_.StdinName).string()));
      break;
    case Scenario::StdinNull:
      setup.Arguments.push_back("null");
      break;
    default:
      setup.Arguments.push_back("console");
      break;
  }
  setup.Arguments.push_back(WindowsPath(options_.Program));
  session_ = std::make_unique<WineSession>(setup, [this](const std::uint8_t* b, std::size_t n) {
    terminal_.Write(b, n);
    Watch(b, n);
  });

  std::size_t lastAction = 0;
  for (std::size_t i = 0; i < s_.Steps.size(); ++i)
    if (s_.Steps[i].IsAction()) lastAction = i + 1;
  for (std::size_t i = 0; i < lastAction && Failures.empty(); ++i) {
    const Step& step = s_.Steps[i];
    if (step.IsAction()) {
      Act(step);
    } else {
      if (!WaitIdle(&step, "checking the screen")) break;
      Expect(step);
    }
  }
  if (Failures.empty()) {
    bool ended = session_->WaitIdle(WaitSeconds);
    if (!session_->Exited()) {
      Fail(nullptr, ended ? "the program still waits for a key after the last step"
                          : "timed out waiting for the program to end");
      Fail(nullptr, "the screen:\n" + ScreenDump());
    } else {
      for (std::size_t i = lastAction; i < s_.Steps.size(); ++i) Expect(s_.Steps[i]);
      CheckEnd();
    }
  }
  session_.reset();
  CheckFixtures();
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  bool names = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (names)
      o.Names.insert(a);
    else if (a == "--")
      names = true;
    else if (a == "--wine")
      o.Wine = next();
    else if (a == "--wineserver")
      o.Server = next();
    else if (a == "--prefix")
      o.Prefix = next();
    else if (a == "--work")
      o.Work = next();
    else if (a == "--harness")
      o.Harness = next();
    else if (a == "--program")
      o.Program = next();
    else if (a == "--shared-server")
      o.SharedServer = true;
    else if (a == "--start")
      o.Action = Options::Start;
    else if (a == "--stop")
      o.Action = Options::Stop;
    else
      o.Tables.push_back(a);
  }
  bool run = o.Action == Options::Run;
  if (o.Wine.empty() || o.Server.empty() || o.Prefix.empty() ||
      (run && (o.Work.empty() || o.Harness.empty() || o.Program.empty() || o.Tables.empty()))) {
    std::cerr << "usage: wine_runner --wine LOADER --wineserver SERVER --prefix DIR --work DIR "
                 "--harness HARNESS.EXE --program LINELIST.EXE [--shared-server] "
                 "TABLE.scn|DIR... [-- NAME...]\n"
                 "       wine_runner --wine LOADER --wineserver SERVER --prefix DIR "
                 "--start|--stop\n";
    std::exit(2);
  }
  for (std::string* path : {&o.Prefix, &o.Work, &o.Harness, &o.Program})
    if (!path->empty()) *path = fs::absolute(*path).lexically_normal().string();
  return o;
}

std::vector<std::string> TableFiles(const std::vector<std::string>& tables) {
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
  return files;
}

// Makes the prefix if need be and starts a server that stays.
bool StartWine(const Options& options) {
  fs::create_directories(options.Prefix);
  auto start = std::chrono::steady_clock::now();
  RunDetached(options, {options.Server, "-p"});
  if (RunDetached(options, {options.Wine, "wineboot", "--init"}) != 0) {
    std::cout << "ERROR Wine could not start in " << options.Prefix << "\n";
    RunDetached(options, {options.Server, "-k"});
    return false;
  }
  std::printf("Wine ready in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return true;
}

void StopWine(const Options& options) { RunDetached(options, {options.Server, "-k"}); }

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  DropFileOverride();
  if (options.Action == Options::Stop) {
    StopWine(options);
    return 0;
  }
  if (options.Action == Options::Start) return StartWine(options) ? 0 : 1;
  if (!options.SharedServer && !StartWine(options)) return 1;
  fs::remove_all(options.Work);
  fs::create_directories(options.Work);

  int passed = 0, failed = 0, skipped = 0, faults = 0, number = 0;
  std::map<std::string, int> reasons;
  for (const std::string& file : TableFiles(options.Tables)) {
    std::vector<Scenario> scenarios;
    try {
      scenarios = ReadScenarios(file);
    } catch (const std::exception& e) {
      std::cout << "ERROR " << e.what() << "\n";
      ++failed;
      continue;
    }
    for (const Scenario& scenario : scenarios) {
      if (!options.Names.empty() && !options.Names.count(scenario.Name)) continue;
      std::string why = WhyNot(scenario);
      if (!why.empty()) {
        std::cout << "SKIP " << scenario.Name << " (" << why << ")\n";
        ++reasons[why];
        ++skipped;
        continue;
      }
      auto begun = std::chrono::steady_clock::now();
      fs::path dir = fs::path(options.Work) / std::to_string(++number);
      WineRun run(scenario, options, dir);
      try {
        run.Run();
      } catch (const std::exception& e) {
        run.Failures.push_back(std::string("runner: ") + e.what());
      }
      char time[32];
      std::snprintf(
          time, sizeof time, " (%.2f s)",
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
      std::string note = scenario.Bells && *scenario.Bells > 0 ? " [bells not checked]" : "";
      bool known = !scenario.KnownFault.empty() && scenario.KnownFaultOn.empty();
      if (known && run.Failures.empty()) {
        std::cout << "FAIL " << scenario.Name << time << "  [" << file << ":" << scenario.Line
                  << "]\n    passes now: the known fault is mended, remove its mark\n";
        ++failed;
      } else if (known) {
        std::cout << "KNOWN FAULT " << scenario.Name << time << ": " << scenario.KnownFault << "\n";
        ++faults;
      } else if (run.Failures.empty()) {
        std::cout << "PASS " << scenario.Name << time << note << "\n";
        ++passed;
        fs::remove_all(dir);
      } else {
        std::cout << "FAIL " << scenario.Name << time << "  [" << file << ":" << scenario.Line
                  << "]\n";
        for (auto& failure : run.Failures) std::cout << "    " << failure << "\n";
        ++failed;
      }
      std::cout.flush();
    }
  }
  if (!options.SharedServer) StopWine(options);
  std::cout << passed << " passed, " << failed << " failed, " << faults << " known faults, "
            << skipped << " not applicable on Windows:";
  for (const auto& [why, count] : reasons) std::cout << " " << count << " " << why << ";";
  std::cout << "\n";
  return failed == 0 && passed + skipped + faults > 0 ? 0 : 1;
}
