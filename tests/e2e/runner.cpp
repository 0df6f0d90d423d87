// Runs the screen scenario table against the real program on a
// pseudo-terminal: it drives the program, hands each screen libvterm decodes
// to the shared checks, and checks besides what only a terminal shows (the
// raw output, the terminal's modes, standard output and error). Usage:
//   e2e_runner --program PATH [--skip-memory-limits] [--trace] TABLE.scn... [-- NAME...]
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>

#include "checks.h"
#include "command_line.h"
#include "scenario.h"
#include "session.h"
#include "stream_check.h"
#include "terminal_model.h"
#include "terminal_session.h"
#include "verdict.h"

namespace {

// Generous: a loaded machine may be slow, and every wait ends as soon as
// its condition holds.
constexpr int WaitSeconds = 180;
// Processor time that shows a program busy with an endless load.
constexpr int BusyMs = 200;

// Filled once by ParseOptions() and owned by main(); each Runner keeps only a reference, so it
// must outlive the whole table run.
struct Options {
  std::string Program;
  bool SkipMemoryLimits = false;
  bool Trace = false;  // print the raw output of each run
  std::vector<std::string> Files;
  std::set<std::string> Names;
};

std::string DescribeModes(const termios& t) {
  // The flag words are 32 bits on Linux, at most 12 characters each in this octal form, so the
  // longest text stays under 100 characters. snprintf would cut a longer one rather than overrun
  // the buffer.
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
  // ISIG stays on so that Ctrl-C still raises SIGINT. With ISIG on, the suspend and quit
  // characters would raise their signals too, which is why both must be switched off here.
  return !(t.c_lflag & (ICANON | ECHO | IEXTEN)) && (t.c_lflag & ISIG) &&
         !(t.c_iflag & (IXON | ICRNL | INLCR | IGNCR)) && !(t.c_oflag & OPOST) &&
         t.c_cc[VINTR] == 0x03 && t.c_cc[VSUSP] == _POSIX_VDISABLE &&
         t.c_cc[VQUIT] == _POSIX_VDISABLE;
}

// The terminal's own line editing with echo, Enter as a line end, Ctrl-D
// ending the text and Ctrl-Z kept as a character.
bool IsLineMode(const termios& t) {
  // The masked flags are compared with the whole mask because a bare `&` would be true with just
  // one of the three bits set.
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG) && (t.c_iflag & ICRNL) &&
         (t.c_oflag & OPOST) && t.c_cc[VEOF] == 0x04 && t.c_cc[VINTR] == 0x03 &&
         t.c_cc[VSUSP] == _POSIX_VDISABLE;
}

// One scenario, one run, one object. The session's sink captures `this` and feeds terminal_ and
// stream_, so a Runner must stay where it is while session_ lives. It keeps references to the
// scenario and the options and pointers to the steps, so those must outlive it.
class Runner {
 public:
  Runner(const Scenario& scenario, const Options& options)
      : s_(scenario),
        options_(options),
        steps_(StepsOn(scenario, "linux")),
        terminal_(scenario.Rows, scenario.Columns) {
    failures_.File = scenario.File;
  }
  ~Runner() {
    // The session goes first: its destructor kills and reaps the program and the feeders, so
    // nothing still writes into the directory while it is removed. After a complete Run() it is
    // already gone and this does nothing; it matters when Run() has thrown.
    session_.reset();
    // dir_ stays empty until mkdtemp has succeeded, so a run that failed before that removes
    // nothing. The error_code form keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  // Runs the scenario and returns what went wrong.
  const Failures& Run();

 private:
  void MakeDirectory();
  // The actions only a Linux terminal takes; TerminalSteps the rest.
  void Act(const Step& step);
  void Expect(const Step& step);
  // What the end tells, and what only a terminal shows of it.
  void CheckEnd(RunEnd& end);

  const Scenario& s_;
  const Options& options_;
  const std::vector<const Step*> steps_;
  // Run() returns a reference to this member, so the result must be copied before the Runner is
  // destroyed.
  Failures failures_;
  TerminalModel terminal_;
  StreamCheck stream_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<TerminalSteps> driver_;
  std::string dir_;
  MadeFixtures made_;
};

// Makes the fresh directory that serves both as the home of the fixtures and as the program's
// working directory.
void Runner::MakeDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so the string itself
  // becomes the name of the new directory.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/linelist-e2e-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  // mkdtemp creates the directory with mode 0700; this lets other users list and enter it as well.
  chmod(dir_.c_str(), 0755);
}

void Runner::Act(const Step& step) {
  switch (step.Kind) {
    case Step::WaitReading:
      // The wait can also end because the program has ended, and ReadingElsewhere() is false from
      // then on. The Exited() branch tells that case from a real hit; the two waits below work the
      // same way.
      if (!WaitUntil(*session_, WaitSeconds, [&] { return session_->ReadingElsewhere(); }))
        failures_.Add(step, "timed out waiting for the program to read its file");
      else if (session_->Exited())
        failures_.Add(step, "the program ended before it read its file");
      break;
    case Step::WaitBusy:
      if (!WaitUntil(*session_, WaitSeconds, [&] { return session_->Busy(BusyMs); }))
        failures_.Add(step, "timed out waiting for the program to be busy");
      else if (session_->Exited())
        failures_.Add(step, "the program ended instead of keeping busy");
      break;
    case Step::WaitStalled:
      if (!WaitUntil(*session_, WaitSeconds, [&] { return session_->WritingStalled(); }))
        failures_.Add(step, "timed out waiting for the program to block on its stalled terminal");
      else if (session_->Exited())
        failures_.Add(step, "the program ended before its terminal stalled it");
      break;
    case Step::WaitPause:
      if (!WaitUntil(*session_, WaitSeconds, [&] { return session_->Pausing(); }))
        failures_.Add(step, "timed out waiting for the program to pause after a key");
      break;
    case Step::Signal:
      // Takes in what the program has already written, so that the terminal model is up to date
      // before the signal changes anything.
      session_->Drain();
      session_->Signal(step.SignalNumber);
      break;
    case Step::Shell:
      // The bytes go in at the slave side and come back out of the master like the program's own
      // output, so the drain that follows carries them to the terminal model and the stream check.
      session_->WriteOnTerminal(step.Sent);
      session_->Drain();
      break;
    case Step::Stall:
      // Drained first because after Stall() the master is not read again until the program has
      // ended.
      session_->Drain();
      session_->Stall();
      break;
    case Step::Resize:
      // What was written for the old size is shown at the old size.
      session_->Drain();
      // The model changes size before the session does, so what the program draws in answer to the
      // new size meets a model that already has it.
      terminal_.Resize(step.Rows, step.Columns);
      session_->Resize(step.Rows, step.Columns);
      break;
    default:
      break;
  }
}

void Runner::Expect(const Step& step) {
  // The `::` picks the shared check; a plain Expect would name this method.
  if (step.IsScreenExpectation()) return ::Expect(step, TerminalShot(terminal_), failures_);
  switch (step.Kind) {
    case Step::Stopped:
      // Stopped() is asked again because the wait can also end with the program's exit, and a
      // program that has ended does not count as stopped.
      if (!WaitUntil(*session_, WaitSeconds, [&] { return session_->Stopped(); }) ||
          !session_->Stopped())
        failures_.Add(step, "the program did not stop");
      break;
    case Step::Modes: {
      termios now{};
      session_->Modes(now);
      if (step.Wanted == Step::Raw && !IsRawMode(now))
        failures_.Add(step, "the terminal is not in raw mode: " + DescribeModes(now));
      if (step.Wanted == Step::LineEditing && !IsLineMode(now))
        failures_.Add(step, "the terminal is not in its line mode: " + DescribeModes(now));
      // ModesBefore() was read before the program was started, so it holds the modes as the
      // program found them.
      if (step.Wanted == Step::Original && !SameModes(now, session_->ModesBefore()))
        failures_.Add(step,
                      "the terminal's modes are not the original ones: " + DescribeModes(now) +
                          " instead of " + DescribeModes(session_->ModesBefore()));
      break;
    }
    default:
      break;
  }
}

// Needs session_ and driver_ alive, so Run() calls it before it drops the session. It fills in
// Exit, Bells and Screen for JudgeEnd() and adds the faults that only this runner can see.
void Runner::CheckEnd(RunEnd& end) {
  end.Exit = EndingOf(session_->WaitStatus());
  end.Bells = terminal_.Bells;
  end.Screen = TerminalShot(terminal_);
  if (s_.EndedWithinMs) {
    // Measured to the moment the runner saw the end, so its own polling delay counts too. The cast
    // drops fractions: with a limit of 500, an end after 500.9 ms counts as 500 and passes, while
    // 501 fails.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(session_->ExitedAt() -
                                                                    driver_->LastAction())
                  .count();
    if (ms > *s_.EndedWithinMs)
      failures_.Add("the program ended " + std::to_string(ms) +
                    " ms after the last step, not within " + std::to_string(*s_.EndedWithinMs) +
                    " ms");
  }
  termios after{};
  // Still readable now that the program has ended, because the session keeps the slave side open.
  session_->Modes(after);
  if (!SameModes(after, session_->ModesBefore()))
    failures_.Add("the terminal was not restored: " + DescribeModes(after) + " instead of " +
                  DescribeModes(session_->ModesBefore()));

  stream_.Finish();
  for (auto& fault : stream_.Faults) failures_.Add("raw output: " + fault);
  for (auto& event : terminal_.Events) failures_.Add("the terminal saw: " + event);
  if (int marked = terminal_.MarkedCells(); marked > 0)
    failures_.Add(std::to_string(marked) + " cells have attributes or colours");
  // Both counters were fed the same bytes, so a difference means that a BEL byte was sent which
  // the terminal did not take as a ring.
  if (stream_.Bells != terminal_.Bells)
    failures_.Add("bells: " + std::to_string(stream_.Bells) + " BEL bytes, the terminal rang " +
                  std::to_string(terminal_.Bells));
  if (!session_->Stdout().empty())
    failures_.Add("the program wrote to standard output: " +
                  Quote(session_->Stdout().substr(0, 80)));
  const std::string& err = session_->Stderr();
  int lines = 0;
  // Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
  for (char c : err) lines += c == '\n';
  if (s_.StderrLines && lines != *s_.StderrLines)
    failures_.Add("standard error has " + std::to_string(lines) + " lines, expected " +
                  std::to_string(*s_.StderrLines) + ": " + Quote(err.substr(0, 200)));
  // With neither a line count nor expected texts in the scenario, standard error must stay empty.
  // Where only texts are given, other output beside them is accepted.
  if (!s_.StderrLines && s_.StderrHas.empty() && !err.empty())
    failures_.Add("the program wrote to standard error: " + Quote(err.substr(0, 200)));
  for (auto& text : s_.StderrHas)
    if (err.find(text) == std::string::npos)
      failures_.Add("standard error lacks " + Quote(text) + ": " + Quote(err.substr(0, 200)));
}

const Failures& Runner::Run() {
  // The directory and its fixtures must exist before the Session is made, since its constructor
  // starts the program at once.
  MakeDirectory();
  made_ = MakeFixtures(dir_, s_.Fixtures);
  SessionSetup setup;
  setup.Program = options_.Program;
  setup.Directory = dir_;
  setup.Rows = s_.Rows;
  setup.Columns = s_.Columns;
  setup.NoTerminal = s_.NoTerminal;
  setup.Locale = s_.Locale;
  setup.MemoryLimit = s_.MemoryLimit;
  setup.Blocked = s_.ParentBlocks;
  setup.IgnoreInterrupt = s_.ParentIgnoresBreak;
  // The scenario and the session have separate enums, matched here by name. A value without a case
  // would leave setup.Stdin at its default, Tty.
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
  // For a pipe the name stands for a fixture whose bytes are sent, not for a path to open, so it
  // has to be among those just made.
  if (s_.Stdin == Scenario::StdinPipe) {
    const Bytes* piped = made_.Find(s_.StdinName);
    if (!piped) throw std::runtime_error("stdin pipe names no fixture");
    setup.PipeBytes = *piped;
  }
  // List and Contents run in parallel: entry i of one belongs to entry i of the other.
  for (std::size_t i = 0; i < made_.List.size(); ++i) {
    const Fixture& f = made_.List[i];
    if (f.Unreadable) setup.Unreadable.push_back(f.Name);
    // A FIFO with Chunk 0 gets no feeder, so a program that opens it for reading blocks there. The
    // test also keeps a chunk of 0 away from the feeder, whose loop would never advance with it.
    if (f.Kind == Fixture::Fifo && f.Chunk > 0)
      setup.Fifos.push_back({dir_ + "/" + f.Name, made_.Contents[i], f.Chunk});
  }

  // The sink runs inside the session's reads, on the caller's stack. Each chunk goes to the raw
  // stream check and to the terminal model, which must see the same bytes in the same order for
  // the bell counts to be comparable.
  session_ = std::make_unique<Session>(setup, [this](const std::uint8_t* bytes, std::size_t count) {
    stream_.Feed(bytes, count);
    terminal_.Write(bytes, count);
    if (options_.Trace) {
      std::string text(reinterpret_cast<const char*>(bytes), count);
      std::cout << "    output " << Quote(text) << "\n";
    }
  });

  const RunOrder order = OrderOf(steps_);
  driver_ = std::make_unique<TerminalSteps>(*session_, terminal_, failures_, WaitSeconds);
  // Carries out the steps in order and calls back for those that only this runner knows. What it
  // returns is the checkpoint to be judged after the end, or null.
  const Checkpoint* atEnd = driver_->Take(
      order, [this](const Step& step) { Act(step); }, [this](const Step& step) { Expect(step); });
  RunEnd end;
  // After a failed step the program may be waiting for input that will not come, so its end is not
  // waited for; the reset below kills it instead.
  if (failures_.empty()) driver_->WaitEnd(end);
  if (end.How == RunEnd::Ended) {
    // What only a terminal shows of the end; the rest is the shared judge's.
    if (atEnd)
      for (const Step* step : atEnd->Steps)
        if (!step->IsScreenExpectation()) Expect(*step);
    CheckEnd(end);
  }
  // The program is gone: what it left on disk.
  session_.reset();
  end.Fixtures = dir_;
  JudgeEnd(s_, steps_, atEnd, made_, end, failures_);
  return failures_;
}

Options ParseOptions(int argc, char** argv) {
  std::optional<RunnerArgs> args =
      ReadRunnerArgs(argc, argv, {"--program"}, {"--trace", "--skip-memory-limits"});
  if (!args || args->Value("--program").empty()) {
    std::cerr << "usage: e2e_runner --program PATH [--skip-memory-limits] [--trace] "
                 "TABLE.scn... [-- NAME...]\n";
    std::exit(2);
  }
  Options options;
  // The program is executed after a chdir into the fixture directory, so a relative path such as
  // build/prog would be looked up there and not where the runner was started.
  options.Program = std::filesystem::absolute(args->Value("--program")).string();
  options.Trace = args->Has("--trace");
  options.SkipMemoryLimits = args->Has("--skip-memory-limits");
  options.Files = std::move(args->Tables);
  options.Names = std::move(args->Names);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  // The platform name must be the same one that the Runner constructor passes to StepsOn().
  RunnerMachine machine{"linux", {Feature::Signals,      Feature::Resize,
                                  Feature::ScreenSizes,  Feature::TerminalBytes,
                                  Feature::WaitReading,  Feature::WaitOutput,
                                  Feature::Fifos,        Feature::Unreadable,
                                  Feature::StdinClosed,  Feature::NoTerminal,
                                  Feature::Locales,      Feature::MemoryLimits,
                                  Feature::Stderr,       Feature::TerminalModes,
                                  Feature::LongNames,    Feature::WaitBusy,
                                  Feature::WaitPause,    Feature::Stall,
                                  Feature::ShellOutput,  Feature::EndTimes,
                                  Feature::ParentBlocks, Feature::ParentIgnoresBreak,
                                  Feature::SilentFifos,  Feature::StandardInput,
                                  Feature::Subfolders}};
  if (options.SkipMemoryLimits) machine.Has.erase(Feature::MemoryLimits);
  // The lambda's deduced return type is Failures, not a reference, so the result is copied out
  // before the temporary Runner and its member are destroyed.
  return RunTables(options.Files, options.Names, machine,
                   [&](const Scenario& scenario) { return Runner(scenario, options).Run(); });
}
