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
// The runner only drives its machine: the table, its checks and the verdicts
// are the shared ones (tests/scenarios). Wine draws its console onto the
// terminal with its own sequences, so the checks of the raw bytes that the
// Linux runner makes do not apply here. The screens are read from the
// terminal (libvterm), as a person would see them; at the end the harness's
// dump of the console's own cells must agree with them, every cell must have
// the colours the window had when the program started, and the console's
// modes, cursor and code pages must be as before. The harness hides the
// cursor before the program starts: wherever the table checks the cursor
// while the program waits, Wine must have shown it. The bell cannot be
// checked: Wine's console does not pass it on.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "checks.h"
#include "command_line.h"
#include "scenario.h"
#include "terminal_model.h"
#include "terminal_session.h"
#include "verdict.h"
#include "wine_machine.h"
#include "wine_session.h"

namespace fs = std::filesystem;

namespace {

constexpr int WaitSeconds = 180;
// Starts of a scenario that Wine may fail before the program runs.
constexpr int StartTries = 3;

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

// What the harness found in the console after the run.
struct Report {
  bool Read = false;
  bool Detached = false;  // the harness left the console: no console state
  unsigned long Exit = 0;
  std::string Before, After;
  int Rows = 0, Columns = 0, Top = 0, Left = 0, CursorRow = 0, CursorColumn = 0;
  bool CursorVisible = false;
  int WrongColours = 0;
  std::string Colours;  // the start colours and the first cell in others
  std::vector<std::string> Cells;
};

Report ReadReport(std::istream& in) {
  Report report;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "exit") {
      words >> report.Exit;
      report.Read = true;
    } else if (word == "detached") {
      report.Detached = true;
    } else if (word == "before") {
      report.Before = line.substr(7);
    } else if (word == "after") {
      report.After = line.substr(6);
    } else if (word == "window") {
      words >> report.Rows >> report.Columns >> report.Top >> report.Left;
    } else if (word == "cursor") {
      int visible = 0;
      words >> report.CursorRow >> report.CursorColumn >> visible;
      report.CursorVisible = visible != 0;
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

Report ReadReport(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ReadReport(in);
}

// The console's window as Windows shows it.
Shot WindowShot(const Report& report) {
  Shot shot;
  shot.Rows = report.Cells;
  shot.Rows.resize(static_cast<std::size_t>(report.Rows));
  shot.Columns = report.Columns;
  shot.CursorRow = report.CursorRow;
  shot.CursorColumn = report.CursorColumn;
  return shot;
}

class WineRun {
 public:
  WineRun(const Scenario& scenario, const Options& options, const fs::path& dir)
      : s_(scenario),
        options_(options),
        dir_(dir),
        steps_(StepsOn(scenario, WineMachine().Platform)),
        terminal_(scenario.Rows, scenario.Columns) {
    failures_.File = scenario.File;
  }

  // Runs the scenario and returns what went wrong.
  const Failures& Run();
  // Wine ended the harness before the program ever ran, as it does now and
  // then on a loaded machine (it could not give the harness a console): the
  // run says nothing of the program.
  bool StartFailed() const { return startFailed_; }

 private:
  // The program's working directory, with the fixtures and nothing else.
  fs::path Files() const { return dir_ / "files"; }
  void Act(const Step& step);
  void Check(const Step& step);
  // What the harness found in the console, the exit among it.
  void CheckEnd(RunEnd& end);
  void CheckStreams();
  void Watch(const std::uint8_t* bytes, std::size_t count);
  void Resize(const Step& step);
  // Asks the harness; its answer up to and with the line last, or nothing
  // when the run ended first.
  std::optional<std::string> Ask(const std::string& request, const std::string& last);
  // What the console's window shows now, or the terminal where the harness
  // has left the console.
  Shot Look(bool& cursorVisible);

  const Scenario& s_;
  const Options& options_;
  fs::path dir_;
  const std::vector<const Step*> steps_;
  Failures failures_;
  TerminalModel terminal_;
  std::unique_ptr<WineSession> session_;
  MadeFixtures made_;
  // Whether Wine last showed or hid the terminal's cursor, and the end of
  // the output before, where such a sequence may have been cut off.
  bool cursorShown_ = false;
  std::string tail_;
  bool startFailed_ = false;
  // The named pipes to the harness that carry the requests and their
  // answers, both ends of each held here.
  int asked_ = -1, answers_ = -1;
};

std::optional<std::string> WineRun::Ask(const std::string& request, const std::string& last) {
  std::string line = request + "\n";
  if (write(asked_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return std::nullopt;
  std::string answer;
  // Whole lines, the last of them last.
  auto done = [&] {
    if (answer.empty() || answer.back() != '\n') return false;
    std::size_t start = answer.rfind('\n', answer.size() - 2);
    start = start == std::string::npos ? 0 : start + 1;
    return answer.compare(start, answer.size() - 1 - start, last) == 0;
  };

  bool answered = WaitUntil(*session_, WaitSeconds, [&] {
    char bytes[4096];
    ssize_t n;
    while ((n = read(answers_, bytes, sizeof bytes)) > 0)
      answer.append(bytes, static_cast<std::size_t>(n));
    return done();
  });
  if (!answered || !done()) return std::nullopt;
  return answer;
}

Shot WineRun::Look(bool& cursorVisible) {
  cursorVisible = cursorShown_;
  if (s_.ParentDetaches || session_->Exited()) return TerminalShot(terminal_);
  std::optional<std::string> answer = Ask("look", "end");
  if (!answer) return TerminalShot(terminal_);
  std::istringstream in(*answer);
  Report report = ReadReport(in);
  // The console's own cursor, and Wine's of the terminal too.
  cursorVisible = cursorVisible && report.CursorVisible;
  return WindowShot(report);
}

// The terminal takes the new size first, as a window's does, then the
// harness changes the console's window; done once the program has read the
// console's news of it.
void WineRun::Resize(const Step& step) {
  session_->Drain();
  terminal_.Resize(step.Rows, step.Columns);
  session_->Resize(step.Rows, step.Columns);
  if (!Ask("resize " + std::to_string(step.Rows) + " " + std::to_string(step.Columns), "done"))
    failures_.Add(step, session_->Exited()
                            ? session_->Ended() + " before the resize was taken"
                            : "timed out waiting for the program to take the resize");
}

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

void WineRun::Check(const Step& step) {
  auto look = [&](Failures& found) {
    bool cursorVisible = false;
    Expect(step, Look(cursorVisible), found);
    // The harness hid the cursor before the start: the program must show it
    // where it waits for a key.
    if (step.Kind == Step::Cursor && !session_->Exited() && !cursorVisible)
      found.Add(step, "the cursor is hidden");
  };
  Failures found{s_.File, {}, {}};
  look(found);
  // What a program that only seemed to wait shows is looked at again once
  // it has waited for longer; a screen that is wrong stays wrong.
  for (int again = 0; again < 3 && !found.empty() && !session_->Exited(); ++again) {
    if (!session_->WaitSettled(WaitSeconds, WineSession::LongSettleMs)) break;
    found.List.clear();
    look(found);
  }
  failures_.List.insert(failures_.List.end(), found.List.begin(), found.List.end());
}

// The steps that only this runner takes.
void WineRun::Act(const Step& step) {
  if (step.Kind == Step::Resize) {
    Resize(step);
  } else if (step.Kind == Step::HoldListing) {
    session_->HoldListing();
  } else if (step.Kind != Step::WaitReading) {
    failures_.Add(step, "a step Wine's console cannot take");
  } else if (!WaitUntil(*session_, WaitSeconds, [&] { return session_->ReadingElsewhere(); })) {
    failures_.Add(step, "timed out waiting for the program to read its file");
  } else if (session_->Exited()) {
    failures_.Add(step, "the program ended before it read its file");
  }
}

// What the harness found in the console, and what the program left besides
// the screen.
void WineRun::CheckEnd(RunEnd& end) {
  Report report = ReadReport(dir_ / "report.txt");
  if (!report.Read) {
    failures_.Add("the harness left no report; Wine said: " +
                  Quote(session_->Stderr().substr(0, 300)));
    end.How = RunEnd::CutShort;
    return;
  }
  end.Exit.Code = static_cast<int>(report.Exit);
  end.Beyond[EndPart::Bells] = "Wine's console does not pass the bell on";
  if (report.Detached != s_.ParentDetaches)
    failures_.Add(report.Detached ? "the harness left the console unasked"
                                  : "the harness stayed on the console");
  if (report.Detached) {
    end.Beyond[EndPart::Screen] =
        "the console went with the program: what it showed was checked while it waited";
    CheckStreams();
    return;
  }
  if (report.Before != report.After)
    failures_.Add("the console was not put back: " + report.After + " instead of " + report.Before);
  if (report.WrongColours != 0)
    failures_.Add(std::to_string(report.WrongColours) +
                  " cells not in the colours found at start (start, count, first row, "
                  "column, colours: " +
                  report.Colours + ")");
  // What the window shows is the screen. Wine draws the buffer's rows from
  // the terminal's top, wherever the window stands: the terminal shows what
  // the console holds where the window stands at the buffer's top.
  Shot shot = WindowShot(report);
  Shot drawn = TerminalShot(terminal_);
  if (report.Rows != terminal_.Rows() || report.Columns != terminal_.Columns()) {
    failures_.Add("the console's window is " + std::to_string(report.Rows) + "x" +
                  std::to_string(report.Columns) + ", the terminal " +
                  std::to_string(terminal_.Rows()) + "x" + std::to_string(terminal_.Columns()));
  } else if (report.Top == 0 && report.Left == 0) {
    for (std::size_t r = 0; r < drawn.Rows.size(); ++r)
      if (shot.Rows.at(r) != drawn.Rows[r]) {
        failures_.Add("row " + std::to_string(r + 1) + " of the console is |" + shot.Rows[r] +
                      "; the terminal shows |" + drawn.Rows[r]);
        break;
      }
    if (shot.CursorRow != drawn.CursorRow || shot.CursorColumn != drawn.CursorColumn)
      failures_.Add("the console's cursor is at " + std::to_string(shot.CursorRow + 1) + " " +
                    std::to_string(shot.CursorColumn + 1) + ", the terminal's at " +
                    std::to_string(drawn.CursorRow + 1) + " " +
                    std::to_string(drawn.CursorColumn + 1));
  }
  CheckStreams();
  end.Screen = shot;
}

// Nothing on standard output or error.
void WineRun::CheckStreams() {
  for (const char* stream : {"out.txt", "err.txt"}) {
    Bytes written = ReadFileBytes((dir_ / stream).string());
    if (!written.empty())
      failures_.Add(std::string("the program wrote to standard ") +
                    (stream[0] == 'o' ? "output: " : "error: ") +
                    Quote(std::string(written.begin(), written.end()).substr(0, 80)));
  }
}

const Failures& WineRun::Run() {
  fs::create_directories(Files());
  made_ = MakeFixtures(Files().string(), s_.Fixtures);
  WineSetup setup;
  setup.Loader = options_.Wine;
  setup.Directory = Files().string();
  setup.Rows = s_.Rows;
  setup.Columns = s_.Columns;
  setup.Environment = Environment(options_);
  setup.Arguments = {options_.Harness};
  if (s_.ParentIgnoresBreak) setup.Arguments.push_back("--ignore-break");
  if (s_.ParentDetaches) setup.Arguments.push_back("--detach");
  {
    // Held open here at both ends from the start, so that no open waits.
    fs::path asked = dir_ / "asked", answers = dir_ / "answers";
    if (mkfifo(asked.c_str(), 0600) != 0 || mkfifo(answers.c_str(), 0600) != 0)
      throw std::runtime_error("mkfifo");
    asked_ = open(asked.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    answers_ = open(answers.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    setup.Arguments.insert(setup.Arguments.end(), {"--control", WindowsPath(asked.string()),
                                                   WindowsPath(answers.string())});
  }
  for (const char* name : {"report.txt", "out.txt", "err.txt"})
    setup.Arguments.push_back(WindowsPath((dir_ / name).string()));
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
    case Scenario::StdinClosed:
      setup.Arguments.push_back("closed");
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

  const RunOrder order = OrderOf(steps_);
  TerminalSteps driver(*session_, terminal_, failures_, WaitSeconds);
  const Checkpoint* atEnd = driver.Take(
      order, [this](const Step& step) { Act(step); }, [this](const Step& step) { Check(step); });
  RunEnd end;
  if (failures_.empty()) driver.WaitEnd(end);
  if (end.How == RunEnd::Ended) CheckEnd(end);
  if (!session_->HoldProblem().empty())
    failures_.Add("the listing could not be held: " + session_->HoldProblem());
  startFailed_ = session_->Exited() && !session_->ProgramSeen();
  session_.reset();
  for (int fd : {asked_, answers_})
    if (fd >= 0) close(fd);
  end.Fixtures = Files().string();
  JudgeEnd(s_, steps_, atEnd, made_, end, failures_);
  return failures_;
}

Options ParseOptions(int argc, char** argv) {
  std::optional<RunnerArgs> args = ReadRunnerArgs(
      argc, argv, {"--wine", "--wineserver", "--prefix", "--work", "--harness", "--program"},
      {"--shared-server", "--start", "--stop"}, false);
  Options o;
  if (args) {
    o.Wine = args->Value("--wine");
    o.Server = args->Value("--wineserver");
    o.Prefix = args->Value("--prefix");
    o.Work = args->Value("--work");
    o.Harness = args->Value("--harness");
    o.Program = args->Value("--program");
    o.SharedServer = args->Has("--shared-server");
    o.Action = args->Has("--start")  ? Options::Start
               : args->Has("--stop") ? Options::Stop
                                     : Options::Run;
    o.Tables = std::move(args->Tables);
    o.Names = std::move(args->Names);
  }
  bool run = o.Action == Options::Run;
  if (!args || o.Wine.empty() || o.Server.empty() || o.Prefix.empty() ||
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
  // Wine's server opens the files: the whole tree under the runner goes
  // without root's override, and a runner that cannot drop it shows that in
  // the unreadable-file scenario.
  DropFileOverride();
  if (options.Action == Options::Stop) {
    StopWine(options);
    return 0;
  }
  if (options.Action == Options::Start) return StartWine(options) ? 0 : 1;
  if (!options.SharedServer && !StartWine(options)) return 1;
  fs::remove_all(options.Work);
  fs::create_directories(options.Work);

  int number = 0;
  int code = RunTables(options.Tables, options.Names, WineMachine(), [&](const Scenario& scenario) {
    fs::path dir = fs::path(options.Work) / std::to_string(++number);
    Failures failures;
    for (int start = 1; start <= StartTries; ++start) {
      fs::remove_all(dir);
      WineRun run(scenario, options, dir);
      failures = run.Run();
      if (!run.StartFailed()) break;
    }
    if (failures.empty()) fs::remove_all(dir);
    return failures;
  });
  if (!options.SharedServer) StopWine(options);
  return code;
}
