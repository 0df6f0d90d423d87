// What every DOS runner does with the table around its machine: one plan
// for each scenario that applies, in a folder of its own (S001, S002, ...)
// with its fixtures; the plans run in as few machine starts as will do (one
// that hangs the machine fails, and those after it get a start of their
// own); each judged by the one judge of a run's end (JudgeEnd) once its
// start is over, the runner's own findings beside.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "checks.h"
#include "command_line.h"
#include "dos_machine.h"
#include "dos_walk.h"
#include "scenario.h"
#include "verdict.h"

struct DosPlan {
  const Scenario* S = nullptr;
  std::vector<const Step*> Steps;  // those that count on the platform
  DosWalk Walk;
  std::string Dir;  // S001 ...
  MadeFixtures Made;
  // What became of it: the runner's findings, what the machine told of the
  // end (CutShort while it never got there), and how long it took.
  Failures Found;
  RunEnd End;
  double Seconds = -1;
};

// The checkpoint the walk takes once the program has ended, or none.
const Checkpoint* EndCheckpoint(const DosPlan& plan);

// The one judge on the plan's end, into its findings.
void JudgeEnd(DosPlan& plan);

// --part I/N (every Nth scenario of the table from the Ith, so that N
// machines share it), 1/1 without it. False when it is malformed.
bool ReadPart(const RunnerArgs& args, int& part, int& parts);

// What the runner runs cannot run here: "SKIP the WHAT: WHY", also WHY in
// the file that --skip-note names (ctest shows no skipped test's output);
// returns the exit code of a skip.
int SkipMachine(const std::string& what, const std::string& why, const RunnerArgs& args);

// The FreeDOS boot floppy to boot: FREEDOS_IMAGE in the environment wins
// over --image.
std::filesystem::path FreeDosFloppy(const RunnerArgs& args);

// Why there is no floppy at image to boot, for a skip, or "".
std::string NoFloppy(const std::filesystem::path& image);

// The plans of the scenarios of the part that apply to the machine, each
// with its fixtures made in tree / Dir. shape turns a plan into the
// runner's form once the walk is taken, and says why it cannot run it, or
// "" (a std::runtime_error says so too): that scenario is skipped, with why,
// as is one that does not apply.
template <class Plan>
std::vector<Plan> MakePlans(const std::vector<Scenario>& scenarios, const RunnerArgs& args,
                            int part, int parts, const RunnerMachine& machine,
                            const std::string& platform, const std::filesystem::path& tree,
                            std::size_t capacity, Tally& tally,
                            const std::function<std::string(Plan&)>& shape) {
  std::vector<Plan> plans;
  plans.reserve(scenarios.size());
  int index = 0;
  for (const Scenario& s : scenarios) {
    if (index++ % parts != part - 1) continue;
    if (!ToRun(s, args.Names, machine, tally)) continue;
    Plan plan;
    plan.S = &s;
    plan.Steps = StepsOn(s, platform);
    plan.Found.File = s.File;
    std::string why;
    try {
      plan.Walk = WalkOf(plan.Steps);
      why = shape(plan);
    } catch (const std::runtime_error& error) {
      why = error.what();
    }
    if (!why.empty()) {
      tally.Skip(s, why);
      continue;
    }
    char dir[16];
    std::snprintf(dir, sizeof dir, "S%03zu", plans.size() + 1);
    plan.Dir = dir;
    std::filesystem::create_directories(tree / plan.Dir);
    plan.Made = MakeFixtures((tree / plan.Dir).string(), FixturesOn(s, platform, capacity));
    plans.push_back(std::move(plan));
  }
  return plans;
}

// Runs the items (plans, or what a runner makes of them) in machine starts,
// in order: start takes those still to run and returns how many of them it
// is done with, in order (each run to its end, or failed where the machine
// hung); the rest get a start of their own. A start done with none ends
// it: those left never ran.
template <class Item>
void RunInStarts(const std::vector<Item*>& items,
                 const std::function<std::size_t(const std::vector<Item*>&)>& start) {
  std::vector<Item*> pending = items;
  while (!pending.empty()) {
    std::size_t done = start(pending);
    if (done == 0) {
      for (Item* item : pending) item->Found.Add("it never ran: the machine went no further");
      return;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
  }
}
