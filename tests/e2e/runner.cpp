// Runs the screen scenario table against the real program on a
// pseudo-terminal and checks every screen, the raw output and what the run
// left behind. Usage:
//   e2e_runner --program PATH [--skip-memory-limits] FILE.scn... [-- NAME...]
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "model.h"
#include "scenario.h"
#include "session.h"
#include "stream_check.h"
#include "terminal_model.h"

namespace {

// Generous: a loaded machine may be slow, and every wait ends as soon as
// its condition holds.
constexpr int WaitSeconds = 180;
// Processor time that shows a program busy with an endless load.
constexpr int BusyMs = 200;

struct Options {
  std::string Program;
  bool SkipMemoryLimits = false;
  bool Trace = false;  // print the raw output of each run
  std::vector<std::string> Files;
  std::set<std::string> Names;
};

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return std::string("killed by SIG") + SignalName(WTERMSIG(status)) +
           (WCOREDUMP(status) ? " (core dumped)" : "");
  return "wait status " + std::to_string(status);
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string DescribeModes(const termios& t) {
  char text[160];
  std::snprintf(text, sizeof text, "iflag %#lo oflag %#lo cflag %#lo lflag %#lo VINTR %d VSUSP %d",
                static_cast<unsigned long>(t.c_iflag), static_cast<unsigned long>(t.c_oflag),
                static_cast<unsigned long>(t.c_cflag), static_cast<unsigned long>(t.c_lflag),
                t.c_cc[VINTR], t.c_cc[VSUSP]);
  return text;
}

// The program's raw mode: no echo, no line editing, no flow control, no
// translation, and Ctrl-C alone raising a signal.
bool IsRawMode(const termios& t) {
  return !(t.c_lflag & (ICANON | ECHO | IEXTEN)) && (t.c_lflag & ISIG) &&
         !(t.c_iflag & (IXON | ICRNL | INLCR | IGNCR)) && !(t.c_oflag & OPOST) &&
         t.c_cc[VINTR] == 0x03 && t.c_cc[VSUSP] == _POSIX_VDISABLE &&
         t.c_cc[VQUIT] == _POSIX_VDISABLE;
}

// The terminal's own line editing with echo, Enter as a line end, Ctrl-D
// ending the text and Ctrl-Z kept as a character.
bool IsLineMode(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG) && (t.c_iflag & ICRNL) &&
         (t.c_oflag & OPOST) && t.c_cc[VEOF] == 0x04 && t.c_cc[VINTR] == 0x03 &&
         t.c_cc[VSUSP] == _POSIX_VDISABLE;
}

class Runner {
 public:
  Runner(const Scenario& scenario, const Options& options)
      : s_(scenario), options_(options), terminal_(scenario.Rows, scenario.Columns) {}
  ~Runner() {
    session_.reset();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  // Runs the scenario; the failures are left in Failures.
  void Run();
  std::vector<std::string> Failures;

 private:
  void Fail(const Step* step, const std::string& what) {
    std::string where = step ? s_.File + ":" + std::to_string(step->Line) + ": " : "";
    Failures.push_back(where + what);
  }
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
  TerminalModel terminal_;
  StreamCheck stream_;
  std::unique_ptr<Session> session_;
  std::string dir_;
  std::vector<Bytes> fixtureBytes_;
  std::size_t outputMark_ = 0;
  std::chrono::steady_clock::time_point lastAction_;
  std::vector<std::string> entries_{""};  // typed entries, for the model
};

void Runner::MakeFixtures() {
  char pattern[] = "/tmp/linelist-e2e-XXXXXX";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
    std::string p = std::string(tmp) + "/linelist-e2e-XXXXXX";
    std::vector<char> buffer(p.begin(), p.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp");
    dir_ = buffer.data();
  } else {
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
  }
  chmod(dir_.c_str(), 0755);
  for (const Fixture& f : s_.Fixtures) {
    std::string path = dir_ + "/" + f.Name;
    fixtureBytes_.push_back(FixtureBytes(f));
    switch (f.Kind) {
      case Fixture::File: {
        std::ofstream out(path, std::ios::binary);
        const Bytes& b = fixtureBytes_.back();
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        if (!out) throw std::runtime_error("cannot write fixture " + f.Name);
        break;
      }
      case Fixture::Directory:
        if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + f.Name);
        break;
      case Fixture::Fifo:
        if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make " + f.Name);
        break;
    }
    if (f.Unreadable) chmod(path.c_str(), 0);
  }
}

void Runner::CheckFixtures() {
  std::set<std::string> expected;
  for (std::size_t i = 0; i < s_.Fixtures.size(); ++i) {
    const Fixture& f = s_.Fixtures[i];
    expected.insert(f.Name);
    std::string path = dir_ + "/" + f.Name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      Fail(nullptr, "fixture " + Quote(f.Name) + " is gone");
      continue;
    }
    if (f.Kind == Fixture::Directory && !S_ISDIR(st.st_mode))
      Fail(nullptr, Quote(f.Name) + " is no longer a directory");
    if (f.Kind == Fixture::Fifo && !S_ISFIFO(st.st_mode))
      Fail(nullptr, Quote(f.Name) + " is no longer a FIFO");
    if (f.Kind != Fixture::File) continue;
    if (f.Unreadable && (st.st_mode & 0777) != 0)
      Fail(nullptr, Quote(f.Name) + " changed its mode");
    chmod(path.c_str(), 0644);
    std::ifstream in(path, std::ios::binary);
    Bytes now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (now != fixtureBytes_[i]) Fail(nullptr, "fixture " + Quote(f.Name) + " changed");
  }
  // Nothing new on disk.
  for (auto& entry : std::filesystem::directory_iterator(dir_)) {
    std::string name = entry.path().filename().string();
    if (!expected.count(name)) Fail(nullptr, "the run left a new file " + Quote(name));
  }
}

std::string Runner::ScreenDump() const {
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

bool Runner::WaitIdle(const Step* step, const std::string& before) {
  bool ok = session_->WaitFor([&] { return session_->Exited() || session_->Idle(); }, WaitSeconds);
  if (!ok) {
    Fail(step, "timed out waiting for the program to wait for a key" +
                   (before.empty() ? "" : " before " + before));
    return false;
  }
  session_->Drain(true);
  return true;
}

void Runner::Act(const Step& step) {
  switch (step.Kind) {
    case Step::Type:
    case Step::Send:
      for (std::size_t i = 0; i < step.Keys.size(); ++i) {
        const Key& key = step.Keys[i];
        if (!(step.Now && i == 0) && !WaitIdle(&step, key.Name)) return;
        if (session_->Exited()) {
          Fail(&step, "the program ended (" + DescribeStatus(session_->WaitStatus()) +
                          ") before the key " + key.Name);
          return;
        }
        if (key.Pause) continue;
        session_->Type(key.Sent);
        // Keep the entries as typed, for the model.
        if (key.Name == "Enter")
          entries_.emplace_back();
        else if (key.Sent.size() == 1 && key.Sent[0] >= 0x20 && key.Sent[0] < 0x7F)
          entries_.back() += static_cast<char>(key.Sent[0]);
        else
          entries_.back() += '\x01';  // not a plain entry
      }
      break;
    case Step::WaitIdle:
      WaitIdle(&step, "");
      break;
    case Step::WaitReading:
      if (!session_->WaitFor([&] { return session_->Exited() || session_->ReadingElsewhere(); },
                             WaitSeconds))
        Fail(&step, "timed out waiting for the program to read its file");
      else if (session_->Exited())
        Fail(&step, "the program ended before it read its file");
      break;
    case Step::WaitBusy:
      if (!session_->WaitFor([&] { return session_->Exited() || session_->Busy(BusyMs); },
                             WaitSeconds))
        Fail(&step, "timed out waiting for the program to be busy");
      else if (session_->Exited())
        Fail(&step, "the program ended instead of keeping busy");
      break;
    case Step::WaitStalled:
      if (!session_->WaitFor([&] { return session_->Exited() || session_->WritingStalled(); },
                             WaitSeconds))
        Fail(&step, "timed out waiting for the program to block on its stalled terminal");
      else if (session_->Exited())
        Fail(&step, "the program ended before its terminal stalled it");
      break;
    case Step::WaitPause:
      if (!session_->WaitFor([&] { return session_->Exited() || session_->Pausing(); },
                             WaitSeconds))
        Fail(&step, "timed out waiting for the program to pause after a key");
      break;
    case Step::WaitOutput: {
      std::size_t target = outputMark_ + static_cast<std::size_t>(step.Count);
      if (!session_->WaitFor(
              [&] { return session_->Exited() || session_->OutputBytes() >= target; }, WaitSeconds))
        Fail(&step, "timed out waiting for output");
      else if (session_->OutputBytes() < target)
        Fail(&step,
             "the program ended before writing " + std::to_string(step.Count) + " more bytes");
      break;
    }
    case Step::Signal:
      session_->Drain();
      session_->Signal(step.SignalNumber);
      break;
    case Step::Shell:
      session_->WriteOnTerminal(step.Keys[0].Sent);
      session_->Drain();
      break;
    case Step::Stall:
      session_->Drain();
      session_->Stall();
      break;
    case Step::Resize:
      // What was written for the old size is shown at the old size.
      session_->Drain();
      terminal_.Resize(step.Rows, step.Columns);
      session_->Resize(step.Rows, step.Columns);
      break;
    default:
      break;
  }
  outputMark_ = session_->OutputBytes();
  lastAction_ = std::chrono::steady_clock::now();
}

void Runner::CompareRows(const Step* step, int firstRow, const std::vector<std::string>& rows,
                         bool toEnd) {
  int last = toEnd ? terminal_.Rows() : firstRow - 1 + static_cast<int>(rows.size());
  bool same = true;
  std::string diff;
  for (int r = firstRow - 1; r < last; ++r) {
    std::size_t i = static_cast<std::size_t>(r - (firstRow - 1));
    std::string want = i < rows.size() ? rows[i] : "";
    while (!want.empty() && want.back() == ' ') want.pop_back();
    std::string got = r < terminal_.Rows() ? terminal_.RowText(r) : "(no such row)";
    if (want != got) {
      same = false;
      diff += "      row " + std::to_string(r + 1) + ": expected |" + want + "\n" +
              "              got |" + got + "\n";
    }
  }
  if (!same) Fail(step, "screen differs:\n" + diff + "    the screen:\n" + ScreenDump());
}

void Runner::Expect(const Step& step) {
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
      break;
    }
    case Step::Stopped:
      if (!session_->WaitFor([&] { return session_->Exited() || session_->Stopped(); },
                             WaitSeconds) ||
          !session_->Stopped())
        Fail(&step, "the program did not stop");
      break;
    case Step::Modes: {
      termios now{};
      session_->Modes(now);
      if (step.Wanted == Step::Raw && !IsRawMode(now))
        Fail(&step, "the terminal is not in raw mode: " + DescribeModes(now));
      if (step.Wanted == Step::LineEditing && !IsLineMode(now))
        Fail(&step, "the terminal is not in its line mode: " + DescribeModes(now));
      if (step.Wanted == Step::Original && !SameModes(now, session_->ModesBefore()))
        Fail(&step, "the terminal's modes are not the original ones: " + DescribeModes(now) +
                        " instead of " + DescribeModes(session_->ModesBefore()));
      break;
    }
    default:
      break;
  }
}

void Runner::CheckModel() {
  std::string name;
  long del = 0, ins = 0;
  if (s_.FinalListing) {
    name = s_.FinalListing->Name;
    del = s_.FinalListing->Delete;
    ins = s_.FinalListing->Insert;
  } else {
    // The file name and the two answers, as typed.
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

void Runner::CheckEnd() {
  int status = session_->WaitStatus();
  if (s_.ExitSignal) {
    if (!WIFSIGNALED(status) || WTERMSIG(status) != s_.ExitSignal)
      Fail(nullptr, "expected the program to end by SIG" + SignalName(s_.ExitSignal) +
                        ", it ended with " + DescribeStatus(status));
  } else {
    int code = s_.ExitCode.value_or(0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != code)
      Fail(nullptr, "expected exit code " + std::to_string(code) + ", the program ended with " +
                        DescribeStatus(status));
  }
  if (s_.EndedWithinMs) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(session_->ExitedAt() - lastAction_)
            .count();
    if (ms > *s_.EndedWithinMs)
      Fail(nullptr, "the program ended " + std::to_string(ms) +
                        " ms after the last step, not within " + std::to_string(*s_.EndedWithinMs) +
                        " ms");
  }
  termios after{};
  session_->Modes(after);
  if (!SameModes(after, session_->ModesBefore()))
    Fail(nullptr, "the terminal was not restored: " + DescribeModes(after) + " instead of " +
                      DescribeModes(session_->ModesBefore()));

  stream_.Finish();
  for (auto& fault : stream_.Faults) Fail(nullptr, "raw output: " + fault);
  for (auto& event : terminal_.Events) Fail(nullptr, "the terminal saw: " + event);
  if (int marked = terminal_.MarkedCells(); marked > 0)
    Fail(nullptr, std::to_string(marked) + " cells have attributes or colours");
  if (stream_.Bells != terminal_.Bells)
    Fail(nullptr, "bells: " + std::to_string(stream_.Bells) + " BEL bytes, the terminal rang " +
                      std::to_string(terminal_.Bells));
  if (s_.Bells && terminal_.Bells != *s_.Bells)
    Fail(nullptr, "the bell rang " + std::to_string(terminal_.Bells) + " times, expected " +
                      std::to_string(*s_.Bells));
  if (!session_->Stdout().empty())
    Fail(nullptr,
         "the program wrote to standard output: " + Quote(session_->Stdout().substr(0, 80)));
  const std::string& err = session_->Stderr();
  int lines = 0;
  for (char c : err) lines += c == '\n';
  if (s_.StderrLines && lines != *s_.StderrLines)
    Fail(nullptr, "standard error has " + std::to_string(lines) + " lines, expected " +
                      std::to_string(*s_.StderrLines) + ": " + Quote(err.substr(0, 200)));
  if (!s_.StderrLines && s_.StderrHas.empty() && !err.empty())
    Fail(nullptr, "the program wrote to standard error: " + Quote(err.substr(0, 200)));
  for (auto& text : s_.StderrHas)
    if (err.find(text) == std::string::npos)
      Fail(nullptr, "standard error lacks " + Quote(text) + ": " + Quote(err.substr(0, 200)));
  if (s_.Model || s_.FinalListing) CheckModel();
}

void Runner::Run() {
  MakeFixtures();
  SessionSetup setup;
  setup.Program = options_.Program;
  setup.Directory = dir_;
  setup.Rows = s_.Rows;
  setup.Columns = s_.Columns;
  setup.NoTerminal = s_.NoTerminal;
  setup.Locale = s_.Locale;
  setup.MemoryLimit = s_.MemoryLimit;
  switch (s_.Stdin) {
    case Scenario::StdinTty:
      setup.Stdin = SessionSetup::Tty;
      break;
    case Scenario::StdinFile:
      setup.Stdin = SessionSetup::File;
      break;
    case Scenario::StdinNull:
      setup.Stdin = SessionSetup::Null;
      break;
    case Scenario::StdinPipe:
      setup.Stdin = SessionSetup::Pipe;
      break;
    case Scenario::StdinClosed:
      setup.Stdin = SessionSetup::Closed;
      break;
  }
  setup.StdinPath = s_.StdinName;
  for (std::size_t i = 0; i < s_.Fixtures.size(); ++i) {
    const Fixture& f = s_.Fixtures[i];
    if (f.Name == s_.StdinName && s_.Stdin == Scenario::StdinPipe)
      setup.PipeBytes = fixtureBytes_[i];
    if (f.Unreadable) setup.Unreadable.push_back(f.Name);
    if (f.Kind == Fixture::Fifo && f.Chunk > 0)
      setup.Fifos.push_back({dir_ + "/" + f.Name, fixtureBytes_[i], f.Chunk});
  }
  if (s_.Stdin == Scenario::StdinPipe && setup.PipeBytes.empty()) {
    bool named = false;
    for (auto& f : s_.Fixtures) named |= f.Name == s_.StdinName;
    if (!named) throw std::runtime_error("stdin pipe names no fixture");
  }

  session_ = std::make_unique<Session>(setup, [this](const std::uint8_t* bytes, std::size_t count) {
    stream_.Feed(bytes, count);
    terminal_.Write(bytes, count);
    if (options_.Trace) {
      std::string text(reinterpret_cast<const char*>(bytes), count);
      std::cout << "    output " << Quote(text) << "\n";
    }
  });

  // Expectations after the last action are checked once the program ended.
  std::size_t lastAction = 0;
  for (std::size_t i = 0; i < s_.Steps.size(); ++i)
    if (s_.Steps[i].IsAction()) lastAction = i + 1;

  for (std::size_t i = 0; i < lastAction && Failures.empty(); ++i) {
    const Step& step = s_.Steps[i];
    if (step.IsAction()) {
      Act(step);
    } else {
      if ((step.Kind == Step::Screen || step.Kind == Step::Row || step.Kind == Step::RowEnds ||
           step.Kind == Step::Nowhere || step.Kind == Step::Cursor) &&
          !WaitIdle(&step, "checking the screen"))
        break;
      Expect(step);
    }
  }

  if (!Failures.empty()) {
    session_.reset();
    CheckFixtures();
    return;
  }

  // The run must end by itself now; waiting for a key means it never will.
  bool ended =
      session_->WaitFor([&] { return session_->Exited() || session_->Idle(); }, WaitSeconds);
  if (!session_->Exited()) {
    Fail(nullptr, ended ? "the program still waits for a key after the last step"
                        : "timed out waiting for the program to end");
    Fail(nullptr, "the screen:\n" + ScreenDump());
    session_.reset();
    CheckFixtures();
    return;
  }
  session_->Drain(true);
  for (std::size_t i = lastAction; i < s_.Steps.size(); ++i) Expect(s_.Steps[i]);
  CheckEnd();
  session_.reset();
  CheckFixtures();
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool names = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (names) {
      options.Names.insert(arg);
    } else if (arg == "--program" && i + 1 < argc) {
      options.Program = argv[++i];
    } else if (arg == "--trace") {
      options.Trace = true;
    } else if (arg == "--skip-memory-limits") {
      options.SkipMemoryLimits = true;
    } else if (arg == "--") {
      names = true;
    } else {
      options.Files.push_back(arg);
    }
  }
  if (options.Program.empty() || options.Files.empty()) {
    std::cerr
        << "usage: e2e_runner --program PATH [--skip-memory-limits] FILE.scn... [-- NAME...]\n";
    std::exit(2);
  }
  options.Program = std::filesystem::absolute(options.Program).string();
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  int passed = 0, failed = 0, skipped = 0, faults = 0;
  for (const std::string& file : options.Files) {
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
      if (scenario.Only == "dos" || (scenario.MemoryLimit && options.SkipMemoryLimits)) {
        std::cout << "SKIP " << scenario.Name << "\n";
        ++skipped;
        continue;
      }
      auto start = std::chrono::steady_clock::now();
      Runner runner(scenario, options);
      try {
        runner.Run();
      } catch (const std::exception& e) {
        runner.Failures.push_back(std::string("runner: ") + e.what());
      }
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      char time[32];
      std::snprintf(time, sizeof time, " (%.2f s)", seconds);
      bool known = !scenario.KnownFault.empty() &&
                   (scenario.KnownFaultOn.empty() || scenario.KnownFaultOn == "linux");
      if (known && runner.Failures.empty()) {
        std::cout << "FAIL " << scenario.Name << time << "  [" << file << ":" << scenario.Line
                  << "]\n    passes now: the known fault is mended, remove its mark\n";
        ++failed;
      } else if (known) {
        std::cout << "KNOWN FAULT " << scenario.Name << time << ": " << scenario.KnownFault << "\n";
        for (auto& failure : runner.Failures) std::cout << "    " << failure << "\n";
        ++faults;
      } else if (runner.Failures.empty()) {
        std::cout << "PASS " << scenario.Name << time << "\n";
        ++passed;
      } else {
        std::cout << "FAIL " << scenario.Name << time << "  [" << file << ":" << scenario.Line
                  << "]\n";
        for (auto& failure : runner.Failures) std::cout << "    " << failure << "\n";
        ++failed;
      }
      std::cout.flush();
    }
  }
  std::cout << passed << " passed, " << failed << " failed, " << faults << " known faults, "
            << skipped << " skipped\n";
  return failed == 0 && passed + skipped + faults > 0 ? 0 : 1;
}
