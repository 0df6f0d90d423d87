/*
 * Works out which scenarios a machine can run, then turns each run's failures into a printed
 * verdict and a count. RunTables drives this: it reads a table, lets ToRun drop or skip scenarios
 * by way of WhyNot, calls run on the rest and passes the outcome to Tally::Judge. WhyNot derives a
 * set of features from the scenario's fields, fixtures, setups and steps, and compares it with
 * what the machine has. One Tally gathers the counts across the tables, and its Finish makes the
 * exit code from them, so it comes last.
 */
#include "verdict.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>

#include "line_rules.h"
#include "platforms.h"

namespace {

// The words WhyNot puts after "no " in the reason for a skip. It looks them up with at(), which
// throws on a missing key, so a feature that Needs can return must have an entry here.
const std::map<Feature, const char*> FeatureNames = {
    {Feature::Signals, "signals"},
    {Feature::Resize, "resizes"},
    {Feature::ScreenSizes, "screen sizes"},
    {Feature::TerminalBytes, "terminal bytes"},
    {Feature::WaitReading, "wait reading"},
    {Feature::WaitOutput, "wait output"},
    {Feature::WaitBusy, "wait busy"},
    {Feature::WaitPause, "wait pause"},
    {Feature::HoldListing, "a listing held"},
    {Feature::Stall, "a stalled terminal"},
    {Feature::ShellOutput, "another program's output"},
    {Feature::EndTimes, "end times"},
    {Feature::Fifos, "named pipes"},
    {Feature::Unreadable, "unreadable files"},
    {Feature::StdinClosed, "a closed standard input"},
    {Feature::NoTerminal, "no terminal"},
    {Feature::Locales, "locales"},
    {Feature::MemoryLimits, "memory limits"},
    {Feature::Stderr, "standard error"},
    {Feature::TerminalModes, "terminal modes"},
    {Feature::LongNames, "file names beyond 8.3"},
    {Feature::Attributes, "attributes"},
    {Feature::VideoModes, "video modes"},
    {Feature::ScreenFill, "a filled screen"},
    {Feature::HeapFiles, "heap files"},
    {Feature::MemoryBlocks, "memory blocks of its own"},
    {Feature::DosVersions, "other DOS versions"},
    {Feature::CriticalErrors, "critical errors"},
    {Feature::CtrlCKey, "Ctrl-C apart from the break key"},
    {Feature::ConsoleAtEnd, "console marked at the end of its input"},
    {Feature::ParentBlocks, "signals blocked by the parent"},
    {Feature::ParentIgnoresBreak, "a parent that ignores the break"},
    {Feature::ParentDetaches, "a parent that leaves the console"},
    {Feature::SilentFifos, "named pipes that stay silent"},
    {Feature::StandardInput, "standard input besides the keyboard"},
    {Feature::Subfolders, "files in subfolders"},
};

// What each kind of step asks of the machine, where it asks anything.
const std::map<enum Step::Kind, Feature> StepNeeds = {
    {Step::Send, Feature::TerminalBytes},      {Step::WaitReading, Feature::WaitReading},
    {Step::WaitOutput, Feature::WaitOutput},   {Step::Signal, Feature::Signals},
    {Step::Stopped, Feature::Signals},         {Step::Resize, Feature::Resize},
    {Step::Modes, Feature::TerminalModes},     {Step::Attributes, Feature::Attributes},
    {Step::VideoMode, Feature::VideoModes},    {Step::WaitBusy, Feature::WaitBusy},
    {Step::WaitPause, Feature::WaitPause},     {Step::Stall, Feature::Stall},
    {Step::WaitStalled, Feature::Stall},       {Step::Shell, Feature::ShellOutput},
    {Step::HoldListing, Feature::HoldListing},
};

// Splits at the first dot, so a second dot ends up in the extension and is refused there: "a.b.c"
// gives base "a" and extension "b.c", short enough but with a dot in it. An empty base fails,
// which rules out "." and ".." as well.
bool IsDosComponent(const std::string& name) {
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (ext.find('.') != std::string::npos) return false;
  for (char c : base + ext) {
    auto u = static_cast<unsigned char>(c);
    // The cast keeps bytes from 0x80 up from being negative and passing as small values. The test
    // for 0x20 must come before strchr, which would find a zero byte at the end of its own list.
    if (u <= 0x20 || u >= 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c)) return false;
  }
  return true;
}

// A relative path of 8.3 components, separated by '/'.
bool IsDosName(const std::string& path) {
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    // For the last component slash is npos, and the huge count that results makes substr take the
    // rest of the path. A doubled or trailing '/' gives an empty component, which is refused.
    if (!IsDosComponent(path.substr(start, slash - start))) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// Everything the scenario asks of the machine, as far as it counts there.
std::set<Feature> Needs(const Scenario& s, const std::string& platform) {
  // Most fields are compared with the value that asks for nothing, such as 25 by 80 or "C.UTF-8".
  // Being a set, it holds a feature once however many steps or fixtures ask for it.
  std::set<Feature> needs;
  if (s.Stdin == Scenario::StdinClosed) needs.insert(Feature::StdinClosed);
  if (s.Stdin == Scenario::StdinFile || s.Stdin == Scenario::StdinNull ||
      s.Stdin == Scenario::StdinPipe)
    needs.insert(Feature::StandardInput);
  if (s.NoTerminal) needs.insert(Feature::NoTerminal);
  if (s.Rows != 25 || s.Columns != 80) needs.insert(Feature::ScreenSizes);
  if (s.Locale != "C.UTF-8") needs.insert(Feature::Locales);
  if (s.MemoryLimit != 0) needs.insert(Feature::MemoryLimits);
  if (s.ExitSignal != 0) needs.insert(Feature::Signals);
  if (s.EndedWithinMs) needs.insert(Feature::EndTimes);
  if (s.StderrLines || !s.StderrHas.empty()) needs.insert(Feature::Stderr);
  if (s.CriticalErrors) needs.insert(Feature::CriticalErrors);
  if (!s.ParentBlocks.empty()) needs.insert(Feature::ParentBlocks);
  if (s.ParentIgnoresBreak) needs.insert(Feature::ParentIgnoresBreak);
  if (s.ParentDetaches) needs.insert(Feature::ParentDetaches);
  for (const Fixture& f : s.Fixtures) {
    // A silent pipe asks for SilentFifos in place of Fifos, so a machine that offers the one need
    // not offer the other.
    if (f.Kind == Fixture::Fifo) needs.insert(f.Silent ? Feature::SilentFifos : Feature::Fifos);
    if (f.Unreadable) needs.insert(Feature::Unreadable);
    if (f.Name.find('/') != std::string::npos) needs.insert(Feature::Subfolders);
    if (!IsDosName(f.Name)) needs.insert(Feature::LongNames);
  }
  for (const Setup* setup : SetupsOn(s, platform)) {
    // Indexed by the number of the setup's kind, so the order here must follow that enum, and a
    // new kind needs its entry at the same place. MemoryBlocks stands twice because two kinds need
    // it.
    constexpr Feature ByKind[] = {
        Feature::VideoModes,     Feature::ScreenFill,   Feature::HeapFiles,
        Feature::MemoryBlocks,   Feature::MemoryBlocks, Feature::DosVersions,
        Feature::CriticalErrors, Feature::CtrlCKey,     Feature::ConsoleAtEnd};
    needs.insert(ByKind[setup->Kind]);
  }
  for (const Step* step : StepsOn(s, platform))
    if (auto need = StepNeeds.find(step->Kind); need != StepNeeds.end()) needs.insert(need->second);
  return needs;
}

// Returns false for an empty list too, although such a scenario is not tied to a platform. WhyNot
// therefore checks for an empty list before it takes false as a reason to skip.
bool OnlyFor(const Scenario& s, const std::string& platform) {
  for (const std::string& tag : s.Only)
    if (CountsOn(tag, platform)) return true;
  return false;
}

constexpr std::size_t InsertedLength = 48;  // "This string to be inserted ..."

// The bytes of nodes a run over this text needs: the anchor, every line and
// the inserted one.
std::size_t HeapNeed(const Bytes& text, std::size_t link) {
  // The first link is the anchor's; the rest is the inserted line's node: a link, one byte more
  // and the text. With a link of 8 that makes 8 + 8 + 1 + 48 = 65 bytes before any line of the
  // file, and a line of 10 bytes adds 19.
  std::size_t need = link + link + 1 + InsertedLength;
  oracle::ForEachLine(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                      [&](std::string_view line) { need += link + 1 + line.size(); });
  return need;
}

}  // namespace

// The first reason found is the one returned: the platform, then a missing feature, then the heap.
// The order matters below, since past this first test OnlyFor is false just for a scenario with an
// empty list.
std::string WhyNot(const Scenario& s, const RunnerMachine& machine) {
  const std::string& platform = machine.Platform;
  if (!s.Only.empty() && !OnlyFor(s, platform)) {
    std::string only;
    for (const std::string& tag : s.Only) only += (only.empty() ? "" : " ") + tag;
    return "only " + only;
  }
  // The set is walked in the order of the Feature enum, so of several missing features the one
  // declared first is named.
  for (Feature need : Needs(s, platform))
    if (!machine.Has.count(need)) return std::string("no ") + FeatureNames.at(need);
  // A scenario written for the machine knows its heap.
  bool bound = !OnlyFor(s, platform) || (machine.HeapBindsAll && s.ExitCode != 1);
  // An untagged scenario is bound by the heap; a tagged one is bound just where HeapBindsAll is
  // set and it does not expect exit code 1. Each file is measured by itself, not the sum of them,
  // and a need equal to the heap still fits.
  if (machine.Heap != 0 && bound)
    for (const Fixture& f : s.Fixtures)
      if (f.Kind == Fixture::File && HeapNeed(FixtureBytes(f), machine.Link) > machine.Heap)
        return "its lines need more than the heap's " + std::to_string(machine.Heap) + " bytes";
  return "";
}

void Tally::Skip(const Scenario& scenario, const std::string& why) {
  std::cout << "SKIP " << scenario.Name << " (" << why << ")\n";
  ++skipped_;
}

// The verdict rests on failures.List alone; what went unchecked is printed but changes neither
// verdict nor count. The other Judge has flushed by then, so these lines need a flush of their
// own.
Verdict Tally::Judge(const Scenario& s, const Failures& failures, double seconds) {
  Verdict verdict = Judge(s, failures.List, seconds);
  for (const std::string& part : failures.Unchecked)
    std::cout << "    not checked: " << part << "\n";
  std::cout.flush();
  return verdict;
}

// A known fault turns the outcome round: with failures it counts among the faults, without any it
// is a FAIL. The mark has effect just when KnownFaultOn covers this tally's platform; elsewhere
// the scenario is judged like the others.
Verdict Tally::Judge(const Scenario& s, const std::vector<std::string>& failures, double seconds) {
  std::string time;
  if (seconds >= 0) {
    char text[32];
    std::snprintf(text, sizeof text, " (%.2f s)", seconds);
    time = text;
  }
  const std::string where = "  [" + s.File + ":" + std::to_string(s.Line) + "]";
  bool known = !s.KnownFault.empty() && CountsOn(s.KnownFaultOn, platform_);
  Verdict verdict;
  if (known && failures.empty()) {
    std::cout << "FAIL " << s.Name << time << where
              << "\n    passes now: the known fault is mended, remove its mark\n";
    verdict = Verdict::Fail;
  } else if (known) {
    std::cout << "KNOWN FAULT " << s.Name << time << ": " << s.KnownFault << "\n";
    verdict = Verdict::KnownFault;
  } else if (failures.empty()) {
    std::cout << "PASS " << s.Name << time << "\n";
    verdict = Verdict::Pass;
  } else {
    std::cout << "FAIL " << s.Name << time << where << "\n";
    verdict = Verdict::Fail;
  }
  // The failures of a known fault are listed too, so a change in how it fails can be seen. A
  // mended fault has an empty list and adds nothing here.
  if (verdict != Verdict::Pass)
    for (const std::string& failure : failures) std::cout << "    " << failure << "\n";
  (verdict == Verdict::Pass ? passed_ : verdict == Verdict::Fail ? failed_ : faults_) += 1;
  // Puts the verdict out before the next scenario starts, so it is not lost in the buffer if that
  // run brings the runner down.
  std::cout.flush();
  return verdict;
}

// Counted among the failed, so one unreadable table makes the exit code 1 even when the other
// scenarios pass.
void Tally::Error(const std::string& what) {
  std::cout << "ERROR " << what << "\n";
  ++failed_;
}

int Tally::Finish() {
  std::cout << passed_ << " passed, " << failed_ << " failed, " << faults_ << " known faults, "
            << skipped_ << " skipped\n";
  // Skipped scenarios count as something done: three skips and nothing else give 0. When no
  // scenario was reached, as with a misspelt name, the sum is 0 and the code is 1.
  return failed_ == 0 && passed_ + skipped_ + faults_ > 0 ? 0 : 1;
}

// A scenario left out by name is passed over in silence, without a line or a count. The names are
// therefore tested before WhyNot, whose reason would go into the tally.
bool ToRun(const Scenario& scenario, const std::set<std::string>& names,
           const RunnerMachine& machine, Tally& tally) {
  if (!names.empty() && !names.count(scenario.Name)) return false;
  std::string why = WhyNot(scenario, machine);
  if (!why.empty()) tally.Skip(scenario, why);
  return why.empty();
}

int RunTables(const std::vector<std::string>& tables, const std::set<std::string>& names,
              const RunnerMachine& machine, const std::function<Failures(const Scenario&)>& run) {
  Tally tally(machine.Platform);
  for (const std::string& table : tables) {
    std::vector<Scenario> scenarios;
    try {
      // Tables are read one at a time, so that an exception from one costs a single error and the
      // others still run.
      scenarios = ReadTables({table});
    } catch (const std::exception& e) {
      tally.Error(e.what());
      continue;
    }
    for (const Scenario& scenario : scenarios) {
      if (!ToRun(scenario, names, machine, tally)) continue;
      auto start = std::chrono::steady_clock::now();
      // Made before the try so that the handler has something to add to. If run throws, the
      // assignment does not happen and the list holds the exception's message alone.
      Failures failures{scenario.File, {}, {}};
      try {
        failures = run(scenario);
      } catch (const std::exception& e) {
        failures.Add(std::string("runner: ") + e.what());
      }
      tally.Judge(scenario, failures,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  return tally.Finish();
}
