// Which scenarios a runner's machine can run, and the one verdict and tally:
// PASS, FAIL, KNOWN FAULT or SKIP for each scenario, then the counts.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "scenario.h"

// What a scenario may ask of a machine beyond a screen, a keyboard, files
// and an exit code.
enum class Feature {
  Signals,        // signal, stopped, exit signal
  Resize,         // resize
  ScreenSizes,    // size other than 25 80
  TerminalBytes,  // send
  WaitReading,    // wait reading
  WaitOutput,     // wait output
  WaitBusy,       // wait busy
  WaitPause,      // wait pause
  HoldListing,    // hold listing
  Stall,          // stall, wait stalled
  ShellOutput,    // shell
  EndTimes,       // ended within
  Fifos,          // fifo
  Unreadable,     // unreadable
  StdinClosed,    // stdin closed
  NoTerminal,     // terminal none
  Locales,        // locale
  MemoryLimits,   // limit memory
  Stderr,         // stderr
  TerminalModes,  // modes
  LongNames,      // a fixture whose name is not DOS's 8.3
  Attributes,     // attributes
  VideoModes,     // mode, final-mode
  ScreenFill,     // fill
  HeapFiles,      // heap-file
  // What FreeDOS can make of the program's DOS.
  MemoryBlocks,    // block, start-sp
  DosVersions,     // dos-version
  CriticalErrors,  // fail-not-allowed, critical-errors
  CtrlCKey,        // ctrl-c-key
  ConsoleAtEnd,    // console-at-end
  // What a parent may hand on to the program.
  ParentBlocks,        // parent blocks
  ParentIgnoresBreak,  // parent ignores-break
  ParentDetaches,      // parent detaches
  SilentFifos,         // fifo NAME silent
  // What a machine with a process and a file system of its own has.
  StandardInput,  // stdin file, null or pipe: a standard input besides the keyboard
  Subfolders,     // a fixture inside a directory (a name with '/')
};

// A runner's machine as the table sees it.
struct RunnerMachine {
  std::string Platform;  // one of platforms.h, never a family
  std::set<Feature> Has;
  // Bytes of nodes the program can hold for sure, and the size of a node's
  // link; a scenario whose files need more does not apply. 0: no bound.
  std::size_t Heap = 0;
  std::size_t Link = 8;
  // The heap bounds the scenarios written for the platform as well, but
  // for those that expect memory to run out (exit code 1).
  bool HeapBindsAll = false;
};

// Why the scenario does not apply to the machine, or "" when it does.
std::string WhyNot(const Scenario& scenario, const RunnerMachine& machine);

enum class Verdict { Pass, Fail, KnownFault, Skip };

// Prints each scenario's verdict as it comes, and the counts at the end.
class Tally {
 public:
  explicit Tally(std::string platform) : platform_(std::move(platform)) {}

  void Skip(const Scenario& scenario, const std::string& why);
  // The verdict on a run with these failures. A known fault of the program
  // on this platform is expected to fail, and fails once it passes, so that
  // its mark goes when the fault is mended. seconds < 0: not timed.
  Verdict Judge(const Scenario& scenario, const std::vector<std::string>& failures,
                double seconds = -1);
  // The same, with what the machine could not check shown beside it.
  Verdict Judge(const Scenario& scenario, const Failures& failures, double seconds = -1);
  // Something went wrong before a scenario could run: a failure.
  void Error(const std::string& what);

  // Prints the counts; returns the runner's exit code (0: nothing failed and
  // something was judged).
  int Finish();

 private:
  std::string platform_;
  int passed_ = 0, failed_ = 0, faults_ = 0, skipped_ = 0;
};

// Whether the scenario is to run: among those named (all when none are) and
// applying to the machine. One named that does not apply is skipped in the
// tally, with why.
bool ToRun(const Scenario& scenario, const std::set<std::string>& names,
           const RunnerMachine& machine, Tally& tally);

// For a runner that runs one scenario at a time: every scenario of the
// tables (files, or directories of them) that applies to the machine, or
// only those named, each given to run, which returns what went wrong (an
// exception is a failure), timed and judged as it comes. Returns the runner's exit
// code, as Finish does.
int RunTables(const std::vector<std::string>& tables, const std::set<std::string>& names,
              const RunnerMachine& machine, const std::function<Failures(const Scenario&)>& run);
