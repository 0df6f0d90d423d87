/*
 * Helpers around a runner's batch of plans: they read its options, explain a skip, and hand each
 * finished plan to the shared judge.
 */
#include "dos_batch.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

const Checkpoint* EndCheckpoint(const DosPlan& plan) {
  if (plan.Walk.EndCheckpoint < 0) return nullptr;
  // Points into the plan's own checkpoints, so it must not outlive them.
  return &plan.Walk.Order.Checkpoints[static_cast<std::size_t>(plan.Walk.EndCheckpoint)];
}

void JudgeEnd(DosPlan& plan) {
  JudgeEnd(*plan.S, plan.Steps, EndCheckpoint(plan), plan.Made, plan.End, plan.Found);
}

bool ReadPart(const RunnerArgs& args, int& part, int& parts) {
  part = parts = 1;
  if (!args.Values.contains("--part")) return true;
  // The two bounds also keep parts at 1 or more, so MakePlans can take a remainder by it: 2/3
  // picks indexes 1, 4, 7, while 0/3 and 4/3 are refused.
  return std::sscanf(args.Value("--part").c_str(), "%d/%d", &part, &parts) == 2 && part >= 1 &&
         part <= parts;
}

int SkipMachine(const std::string& what, const std::string& why, const RunnerArgs& args) {
  std::cout << "SKIP the " << what << ": " << why << "\n";
  if (args.Values.contains("--skip-note")) std::ofstream(args.Value("--skip-note")) << why << "\n";
  return 77;
}

std::filesystem::path FreeDosFloppy(const RunnerArgs& args) {
  // A variable set but empty counts as unset.
  if (const char* from = std::getenv("FREEDOS_IMAGE"); from != nullptr && *from != '\0')
    return from;
  return args.Value("--image");
}

std::string NoFloppy(const std::filesystem::path& image) {
  if (!image.empty() && std::filesystem::is_regular_file(image)) return "";
  return "no FreeDOS boot floppy at " +
         (image.empty() ? std::string("(none given)") : image.string()) +
         "; set FREEDOS_IMAGE to one (FREEDOS_IMAGE=/path/FREEDOS.IMG make test)";
}
