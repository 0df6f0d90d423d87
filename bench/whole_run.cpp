// The whole program on a pseudo-terminal, timed side by side with cat.
//
// For each file the program runs the whole dialogue (the file's name typed at
// the prompt, delete line 2, insert before line 1) on a fresh 80x25
// pseudo-terminal whose master side is drained as fast as read() allows.
// Alternating with it, the reference writes the same file three times to the
// same kind of terminal, as the program must show the list three times:
// `cat f f f`, in raw mode, so the reference pays no output processing.
//
// Usage: whole_run PROGRAM DIR [RUNS [NAME]]. Makes its files in DIR and
// prints a Markdown table.
#include <fcntl.h>
#include <malloc.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "line_rules.h"

namespace {

struct BenchFile {
  std::string Name;
  std::string Label;
  std::size_t Lines;  // text files: lines of Length bytes; 0: random bytes
  std::size_t Length;
  std::size_t Bytes;  // random files only
};

// What the program loads from a file: its lines by the line rules.
struct Loaded {
  std::size_t Lines = 0;
  std::size_t Text = 0;       // bytes of text in the nodes
  std::size_t NodeBytes = 0;  // exact node sizes, the anchor included
};

constexpr std::size_t LinkSize = sizeof(void*);

Loaded LoadRules(const std::string& file) {
  Loaded loaded;
  loaded.NodeBytes = LinkSize;
  oracle::ForEachLine(file, [&](std::string_view line) {
    ++loaded.Lines;
    loaded.Text += line.size();
    loaded.NodeBytes += LinkSize + 1 + line.size();
  });
  return loaded;
}

std::string MakeText(std::size_t lines, std::size_t length) {
  std::string file;
  file.reserve(lines * (length + 2));
  for (std::size_t l = 0; l < lines; ++l) {
    for (std::size_t i = 0; i < length; ++i)
      file += static_cast<char>(' ' + (l * 7 + i) % 95);  // printable ASCII
    file += "\r\n";
  }
  return file;
}

std::string MakeRandom(std::size_t bytes) {
  std::mt19937_64 random(20);
  std::string file(bytes, '\0');
  for (char& byte : file) {
    unsigned value;
    do value = static_cast<unsigned>(random() & 0xFF);
    while (value == 0x1A);
    byte = static_cast<char>(value);
  }
  return file;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Run {
  double Seconds = 0;
  long PeakKiB = 0;
  double User = 0, System = 0;  // CPU seconds of the process
  double Load = 0;              // from the name's Enter to the first listing's first bytes
  long Writes = 0;              // write system calls of the process
  std::size_t Out = 0;          // bytes that reached the terminal
  int Status = 0;
};

// A fresh pseudo-terminal of 80x25 whose slave becomes the child's
// controlling terminal and standard streams.
pid_t SpawnOnTerminal(int& master, bool raw, const std::string& dir,
                      const std::vector<std::string>& argv) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    std::exit(2);
  }
  if (raw) {
    termios modes{};
    tcgetattr(slave, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave, TCSANOW, &modes);
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(slave);
  return pid;
}

long WriteCalls(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = -1;
  while (io >> key) {
    if (key == "syscw:") {
      io >> value;
      break;
    }
  }
  return value;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR)
      break;
  }
}

// Waits for the child to end, then takes its write calls while it is still
// a zombie, then its resource use.
void Reap(pid_t pid, Run& run) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  run.Writes = WriteCalls(pid);
  rusage usage{};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  run.PeakKiB = usage.ru_maxrss;
  run.User = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
  run.System = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
  run.Status = status;
}

// Kept small: a child starts with the driver's resident memory, and its peak
// counts what it had before exec.
std::vector<char> Chunk(256 << 10);

// Drains the master until the slave side is closed everywhere, answering each
// prompt with its keys once the prompt has been seen. Returns the bytes read,
// when the first answer had been sent and when the screen was next cleared.
struct Drained {
  std::size_t Bytes = 0;
  double FirstAnswered = 0, FirstAfter = 0;
};
Drained Drain(int master, const std::vector<std::pair<std::string, std::string>>& answers) {
  Drained drained;
  std::size_t next = 0;
  std::string tail;  // the last bytes seen, so a prompt split over reads is found
  for (;;) {
    ssize_t n = read(master, Chunk.data(), Chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: every slave descriptor is closed
    drained.Bytes += static_cast<std::size_t>(n);
    if (next < answers.size()) {
      tail.append(Chunk.data(), static_cast<std::size_t>(n));
      if (next == 1 && drained.FirstAfter == 0 && tail.find("\x1b[2J") != std::string::npos)
        drained.FirstAfter = Now();
      std::size_t at = tail.find(answers[next].first);
      if (at != std::string::npos) {
        WriteAll(master, answers[next].second);
        if (next == 0) drained.FirstAnswered = Now();
        tail.erase(0, at + answers[next].first.size());
        ++next;
      }
      if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    }
  }
  return drained;
}

// The name is typed at once and ended with Enter. The listing's screen clear
// comes with the first buffer after the file is loaded: the load time.
Run RunProgram(const std::string& program, const std::string& dir, const std::string& name) {
  Run run;
  double start = Now();
  int master = -1;
  pid_t pid = SpawnOnTerminal(master, false, dir, {program});
  Drained drained = Drain(master, {{"Enter File Name: ", name + "\r"},
                                   {"Enter line number to delete: ", "2\r"},
                                   {"Insert string before what line? ", "1\r"}});
  Reap(pid, run);
  run.Seconds = Now() - start;
  run.Out = drained.Bytes;
  run.Load = drained.FirstAfter - drained.FirstAnswered;
  close(master);
  return run;
}

Run RunReference(const std::string& dir, const std::string& name) {
  Run run;
  double start = Now();
  int master = -1;
  pid_t pid = SpawnOnTerminal(master, true, dir, {"cat", name, name, name});
  run.Out = Drain(master, {}).Bytes;
  Reap(pid, run);
  run.Seconds = Now() - start;
  close(master);
  return run;
}

// Writes per echoed key: the file name typed one key at a time, each key only
// after the echo of the one before has arrived.
double WritesPerKey(const std::string& program, const std::string& dir, const std::string& name) {
  int master = -1;
  pid_t pid = SpawnOnTerminal(master, false, dir, {program});
  std::string seen;
  auto waitFor = [&](const std::string& text) {
    while (seen.find(text) == std::string::npos) {
      ssize_t n = read(master, Chunk.data(), Chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      seen.append(Chunk.data(), static_cast<std::size_t>(n));
    }
    seen.clear();
    return true;
  };
  waitFor("Enter File Name: ");
  long before = WriteCalls(pid);
  for (char key : name) {
    WriteAll(master, std::string(1, key));
    waitFor(std::string(1, key));
  }
  long after = WriteCalls(pid);
  WriteAll(master, "\r");
  Run run;
  Drain(master,
        {{"Enter line number to delete: ", "1\r"}, {"Insert string before what line? ", "1\r"}});
  Reap(pid, run);
  close(master);
  return static_cast<double>(after - before) / static_cast<double>(name.size());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Result {
  BenchFile File;
  Loaded Load;
  std::size_t FileBytes;
  std::vector<Run> Program, Reference;

  double Median(double Run::*field) const { return Of(Program, field); }
  double MedianReference(double Run::*field) const { return Of(Reference, field); }
  // The median of the runs' own ratios, each program run against the
  // reference run right after it.
  double Ratio() const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < Program.size(); ++i)
      ratios.push_back(Program[i].Seconds / Reference[i].Seconds);
    return ::Median(ratios);
  }
  double PeakMiB() const {
    std::vector<double> peaks;
    for (const Run& run : Program) peaks.push_back(static_cast<double>(run.PeakKiB) / 1024.0);
    return ::Median(peaks);
  }

 private:
  static double Of(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*field);
    return ::Median(values);
  }
};

constexpr double MiB = 1024.0 * 1024.0;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: whole_run PROGRAM DIR [RUNS [NAME]]\n");
    return 2;
  }
  // Large blocks straight from and back to the system, so the driver stays
  // small between files (glibc would otherwise keep them, see Chunk).
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  std::string program = argv[1], dir = argv[2];
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  if (program.find('/') == std::string::npos) program = "./" + program;
  if (program[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return 2;
    program = std::string(cwd) + "/" + program;
  }

  const std::vector<BenchFile> files = {
      {"lines80.txt", "32,767 lines of 80 bytes", 32767, 80, 0},
      {"lines60.txt", "1,000,000 lines of 60 bytes", 1000000, 60, 0},
      {"lines255.txt", "100,000 lines of 255 bytes", 100000, 255, 0},
      {"random.bin", "20 MB of random bytes", 0, 0, 20000000},
      {"lines60small.txt", "100,000 lines of 60 bytes", 100000, 60, 0},
      {"empty.txt", "empty file", 0, 0, 0},
  };

  // An optional fourth argument keeps only the files whose names contain it
  // (the empty file always stays: it is the baseline of memory).
  std::string only = argc > 4 ? argv[4] : "";
  std::vector<Result> results;
  for (const BenchFile& file : files) {
    if (file.Name.find(only) == std::string::npos && file.Name != "empty.txt") continue;
    std::string bytes = file.Lines ? MakeText(file.Lines, file.Length) : MakeRandom(file.Bytes);
    std::ofstream(dir + "/" + file.Name, std::ios::binary)
        .write(bytes.data(), static_cast<long>(bytes.size()));
    results.push_back(Result{file, LoadRules(bytes), bytes.size(), {}, {}});
  }  // the file's bytes are gone again, see Chunk

  // Round by round through every file, so slow spells of a shared machine
  // fall on all of them alike.
  for (int round = 0; round < runs; ++round) {
    for (Result& result : results) {
      Run p = RunProgram(program, dir, result.File.Name);
      Run r = RunReference(dir, result.File.Name);
      if (!WIFEXITED(p.Status) || WEXITSTATUS(p.Status) != 0) {
        std::fprintf(stderr, "%s: the program did not end with exit code 0\n",
                     result.File.Name.c_str());
        return 1;
      }
      result.Program.push_back(p);
      result.Reference.push_back(r);
    }
  }

  for (const Result& r : results)
    std::fprintf(stderr,
                 "%s: program %.3f s (user %.3f, system %.3f, load %.3f), "
                 "cat %.3f s (user %.3f, system %.3f)\n",
                 r.File.Name.c_str(), r.Median(&Run::Seconds), r.Median(&Run::User),
                 r.Median(&Run::System), r.Median(&Run::Load), r.MedianReference(&Run::Seconds),
                 r.MedianReference(&Run::User), r.MedianReference(&Run::System));

  const Result& empty = results.back();
  std::printf(
      "| file | program s | cat x3 s | ratio | peak RSS MiB | nodes MiB | "
      "(RSS - empty run) / nodes | writes per MiB shown | bytes written per byte shown |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Result& r : results) {
    if (&r == &empty) break;
    // Shown: the three listings' text and line ends.
    double shown = 3.0 * static_cast<double>(r.Load.Text + 2 * r.Load.Lines);
    double nodes = static_cast<double>(r.Load.NodeBytes) / MiB;
    const Run& last = r.Program.back();
    std::printf("| %s | %.3f | %.3f | %.2f | %.1f | %.1f | %.2f | %.1f | %.2f |\n",
                r.File.Label.c_str(), r.Median(&Run::Seconds), r.MedianReference(&Run::Seconds),
                r.Ratio(), r.PeakMiB(), nodes, (r.PeakMiB() - empty.PeakMiB()) / nodes,
                static_cast<double>(last.Writes) / (shown / MiB),
                static_cast<double>(last.Out) / shown);
  }
  if (results.size() < files.size()) return 0;  // linearity needs both sizes
  const Result& small = results[4];
  const Result& large = results[1];
  auto perLine = [](const Result& r, double Run::*field) {
    return r.Median(field) / static_cast<double>(r.Load.Lines) * 1e9;
  };
  std::printf(
      "\nLinearity, per line of 60 bytes at 100,000 and at 1,000,000 lines: "
      "load %.0f ns and %.0f ns (ratio %.2f), whole run %.0f ns and %.0f ns (ratio %.2f).\n",
      perLine(small, &Run::Load), perLine(large, &Run::Load),
      perLine(large, &Run::Load) / perLine(small, &Run::Load), perLine(small, &Run::Seconds),
      perLine(large, &Run::Seconds), perLine(large, &Run::Seconds) / perLine(small, &Run::Seconds));
  std::printf("Empty file: peak RSS %.1f MiB. Writes per echoed key at the line entry: %.2f.\n",
              empty.PeakMiB(), WritesPerKey(program, dir, results.front().File.Name));
  std::printf(
      "Medians of %d rounds; each round runs the program and then the reference "
      "on every file.\n",
      runs);
  return 0;
}
