#include "dos_batch.h"

#include <fstream>
#include <iostream>

const Checkpoint* EndCheckpoint(const DosPlan& plan) {
  if (plan.Walk.EndCheckpoint < 0) return nullptr;
  return &plan.Walk.Order.Checkpoints[static_cast<std::size_t>(plan.Walk.EndCheckpoint)];
}

void JudgeEnd(DosPlan& plan) {
  JudgeEnd(*plan.S, plan.Steps, EndCheckpoint(plan), plan.Made, plan.End, plan.Found);
}

bool ReadPart(const RunnerArgs& args, int& part, int& parts) {
  part = parts = 1;
  if (!args.Values.contains("--part")) return true;
  return std::sscanf(args.Value("--part").c_str(), "%d/%d", &part, &parts) == 2 && part >= 1 &&
         part <= parts;
}

int SkipMachine(const std::string& machine, const std::string& why, const RunnerArgs& args) {
  std::cout << "SKIP the " << machine << " cases: " << why << "\n";
  if (args.Values.contains("--skip-note")) std::ofstream(args.Value("--skip-note")) << why << "\n";
  return 77;
}
