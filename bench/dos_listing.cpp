// LINELIST.COM timed on DOS: the whole dialogue on a 45 KB file (type its
// name, delete line 2, insert before line 1: three listings), under DOSBox
// at a fixed 3000 cycles and, given a FreeDOS boot floppy, under QEMU beside
// TYPE showing the file three times. TICKS.COM takes the BIOS tick count
// before and after each run; the harness drives the keys and keeps the
// screen at every key read and at the end, which must be the same for the
// program and the one before it.
//
// Usage: dos_listing [--before COM] [--rounds N] [--qemu IMAGE] DOSDIR WORK
// DOSDIR holds LINELIST.COM, HARNESS.COM, TICKS.COM and QUIT.COM. Prints
// rows of the benchmark table (figure | before | now | goal).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dosbox_host.h"
#include "harness_format.h"
#include "table.h"

namespace fs = std::filesystem;

namespace {

constexpr double TicksPerSecond = 1193182.0 / 65536.0;

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// 45 KB of printable lines, 62 bytes and CR LF each.
std::string BenchText() {
  std::string text;
  for (int line = 0; line < 703; ++line) {
    for (int i = 0; i < 62; ++i) text += static_cast<char>(' ' + (line * 7 + i) % 95);
    text += "\r\n";
  }
  return text;
}

// The harness script: the file's name, then 2 and 1, each with Enter. With
// a dump, the screen is kept at both questions and at the end; the timed
// runs dump to NUL, so the floppy's writes are not timed.
std::string Script(const std::string& child, const std::string& dump) {
  harness::Script script{};
  std::strncpy(script.Child, child.c_str(), harness::PathLength - 1);
  std::strncpy(script.DumpName, dump.c_str(), harness::PathLength - 1);
  std::vector<std::uint16_t> events;
  auto type = [&](const std::string& keys) {
    for (char key : keys) events.push_back(static_cast<std::uint8_t>(key));
    events.push_back(0x1C0D);
  };
  bool keep = dump != "NUL";
  type("BENCH.TXT");
  if (keep) events.push_back(harness::EventSnapshot);
  type("2");
  if (keep) events.push_back(harness::EventSnapshot);
  type("1");
  std::vector<std::uint8_t> bytes = ScriptBytes(script, events);
  return std::string(bytes.begin(), bytes.end());
}

struct Plan {
  std::vector<std::string> Programs;  // NOW, and BEFORE when given
  int Rounds = 5;
};

// A tick count costs a program start and a write on the floppy: each timed
// span runs a program this many times.
constexpr int RunsPerSpan = 3;

// Each program once with its screens kept; then each round every program
// RunsPerSpan times, then TYPE three times, each between two tick counts.
std::string Batch(const Plan& plan) {
  std::string batch = "@ECHO OFF\r\n";
  for (const std::string& program : plan.Programs) batch += "HARNESS " + program + ".SCR\r\n";
  batch += "TICKS > T.BIN\r\n";
  for (int round = 0; round < plan.Rounds; ++round) {
    for (const std::string& program : plan.Programs) {
      for (int run = 0; run < RunsPerSpan; ++run) batch += "HARNESS " + program + "T.SCR\r\n";
      batch += "TICKS >> T.BIN\r\n";
    }
    batch += "TYPE BENCH.TXT\r\nTYPE BENCH.TXT\r\nTYPE BENCH.TXT\r\nTICKS >> T.BIN\r\n";
  }
  return batch;
}

// Ticks a run: Spans[k] for the k-th program, the last for TYPE three times.
struct Timing {
  std::vector<std::vector<double>> Spans;
  bool Complete = false;
};

Timing ReadTicks(const fs::path& file, const Plan& plan) {
  std::vector<std::uint8_t> bytes = ReadBytes(file);
  std::vector<std::uint32_t> ticks(bytes.size() / 4);
  std::memcpy(ticks.data(), bytes.data(), ticks.size() * 4);
  Timing timing;
  std::size_t kinds = plan.Programs.size() + 1;
  timing.Spans.resize(kinds);
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    std::size_t kind = (i - 1) % kinds;
    double runs = kind + 1 == kinds ? 1 : RunsPerSpan;  // TYPE's span is one run's worth
    timing.Spans[kind].push_back(static_cast<double>(ticks[i] - ticks[i - 1]) / runs);
  }
  timing.Complete = ticks.size() == 1 + kinds * static_cast<std::size_t>(plan.Rounds);
  return timing;
}

int Run(std::vector<std::string> argv, const fs::path& log) {
  std::fflush(nullptr);  // or the child's freopen writes the rows again
  pid_t child = fork();
  if (child == 0) {
    std::freopen(log.c_str(), "w", stdout);
    std::freopen(log.c_str(), "a", stderr);
    std::freopen("/dev/null", "r", stdin);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool DosBox(const fs::path& work) {
  fs::path conf = WriteDosBoxConf(work, "core=normal\ncputype=386\ncycles=fixed 3000\n");
  SetDosBoxEnvironment(work);
  return Run({"timeout", "-k", "5", "900", "dosbox", "-conf", conf.string(), "-exit"},
             work / "dosbox.log") == 0;
}

// Boots a copy of the floppy with the files on it; its AUTOEXEC.BAT runs the
// rounds and ends the machine. The results come back off the copy.
bool Qemu(const fs::path& work, const fs::path& image, const std::vector<std::string>& files) {
  fs::path copy = work / "FD.IMG";
  fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  WriteBytes(work / "AUTOEXEC.BAT", "@ECHO OFF\r\nCALL RUN.BAT\r\nQUIT\r\n");
  std::vector<std::string> mcopy = {"mcopy", "-o", "-i", copy.string()};
  for (const std::string& file : files) mcopy.push_back((work / file).string());
  mcopy.push_back((work / "AUTOEXEC.BAT").string());
  mcopy.push_back("::/");
  if (Run(mcopy, work / "mtools.log") != 0) return false;
  // The debug-exit device ends QEMU with status 1 when QUIT writes 0.
  int status =
      Run({"timeout", "-k", "5", "900", "qemu-system-i386", "-display", "none", "-drive",
           "file=" + copy.string() + ",if=floppy,format=raw", "-boot", "a", "-m", "4", "-cpu",
           "486", "-no-reboot", "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"},
          work / "qemu.log");
  if (status != 1) return false;
  for (const char* result : {"T.BIN", "NOW.DMP", "BEFORE.DMP"})
    Run({"mcopy", "-o", "-n", "-i", copy.string(), std::string("::/") + result,
         (work / "fd").string() + "-" + result},
        work / "mtools.log");
  return true;
}

std::vector<double> Scaled(std::vector<double> values, double by) {
  for (double& value : values) value *= by;
  return values;
}

std::vector<double> Over(const std::vector<double>& values, const std::vector<double>& by) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < values.size() && i < by.size(); ++i)
    ratios.push_back(values[i] / by[i]);
  return ratios;
}

}  // namespace

int main(int argc, char** argv) {
  std::string before, image;
  Plan plan;
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    std::string option = argv[arg];
    if (option == "--before")
      before = argv[arg + 1];
    else if (option == "--rounds")
      plan.Rounds = std::atoi(argv[arg + 1]);
    else if (option == "--qemu")
      image = argv[arg + 1];
    else
      break;
  }
  if (argc - arg != 2) {
    std::fprintf(stderr,
                 "usage: dos_listing [--before COM] [--rounds N] [--qemu IMAGE] DOSDIR WORK\n");
    return 2;
  }
  fs::path dos = fs::absolute(argv[arg]), work = fs::absolute(argv[arg + 1]);
  fs::create_directories(work);
  auto put = [&](const fs::path& from, const char* name) {
    fs::copy_file(from, work / name, fs::copy_options::overwrite_existing);
  };
  put(dos / "LINELIST.COM", "NOW.COM");
  put(dos / "HARNESS.COM", "HARNESS.COM");
  put(dos / "TICKS.COM", "TICKS.COM");
  put(dos / "QUIT.COM", "QUIT.COM");
  plan.Programs.push_back("NOW");
  if (!before.empty()) {
    put(before, "BEFORE.COM");
    plan.Programs.push_back("BEFORE");
  }
  WriteBytes(work / "BENCH.TXT", BenchText());
  std::vector<std::string> files = {"HARNESS.COM", "TICKS.COM", "QUIT.COM", "BENCH.TXT", "RUN.BAT"};
  for (const std::string& program : plan.Programs) {
    WriteBytes(work / (program + ".SCR"), Script(program + ".COM", program + ".DMP"));
    WriteBytes(work / (program + "T.SCR"), Script(program + ".COM", "NUL"));
    files.push_back(program + ".COM");
    files.push_back(program + ".SCR");
    files.push_back(program + "T.SCR");
  }
  WriteBytes(work / "RUN.BAT", Batch(plan));

  auto sameScreens = [&](const std::string& prefix) {
    std::vector<std::uint8_t> now = ReadBytes(work / (prefix + "NOW.DMP"));
    return !now.empty() && now == ReadBytes(work / (prefix + "BEFORE.DMP"));
  };
  bool hasBefore = !before.empty();

  if (!DosBox(work)) {
    std::fprintf(stderr, "dos_listing: DOSBox did not finish (see %s)\n",
                 (work / "dosbox.log").c_str());
    return 1;
  }
  Timing box = ReadTicks(work / "T.BIN", plan);
  if (!box.Complete) {
    std::fprintf(stderr, "dos_listing: DOSBox left too few tick counts\n");
    return 1;
  }
  Row("DOS, DOSBox at 3000 cycles: the whole run on 45 KB (three listings), s",
      hasBefore ? Spread(Scaled(box.Spans[1], 1 / TicksPerSecond), "%.2f") : "—",
      Spread(Scaled(box.Spans[0], 1 / TicksPerSecond), "%.2f"), "≤ before ÷ 4");
  if (hasBefore)
    Row("DOS, DOSBox: screen at every key read and at the end, attributes included", "",
        sameScreens("") ? "the same as before" : "DIFFERENT", "the same");

  if (image.empty()) return 0;
  if (!Qemu(work, image, files)) {
    std::fprintf(stderr, "dos_listing: QEMU did not finish (see %s)\n",
                 (work / "qemu.log").c_str());
    return 1;
  }
  Timing fd = ReadTicks(work / "fd-T.BIN", plan);
  if (!fd.Complete) {
    std::fprintf(stderr, "dos_listing: FreeDOS left too few tick counts\n");
    return 1;
  }
  Row("DOS, FreeDOS in QEMU: the whole run / TYPE three times (BIOS ticks)",
      hasBefore ? Spread(Over(fd.Spans[1], fd.Spans.back()), "%.3f") : "—",
      Spread(Over(fd.Spans[0], fd.Spans.back()), "%.3f"), "≤ 0.05");
  if (hasBefore)
    Row("DOS, FreeDOS: screen at every key read and at the end, attributes included", "",
        sameScreens("fd-") ? "the same as before" : "DIFFERENT", "the same");
  return 0;
}
