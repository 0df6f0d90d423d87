// The whole program on a pseudo-terminal, timed side by side with cat.
//
// For each file the program runs the whole dialogue (the file's name typed at
// the prompt, delete line 2, insert before line 1) on a fresh 80x25
// pseudo-terminal whose master side is drained as fast as read() allows.
// Alternating with it, the reference writes the same file three times to the
// same kind of terminal, as the program must show the list three times:
// `cat f f f`, in raw mode, so the reference pays no output processing.
//
// With --page DIR and --chromium PROGRAM, the web page served from DIR runs
// the same whole run on the files marked for it, in headless Chromium, in
// the same rounds: its time beside the Linux program's, and its module's
// size.
//
// Usage: whole_run [--before PROGRAM] [--only NAME] [--page DIR --chromium PROGRAM]
//                  PROGRAM DIR [ROUNDS].
// Makes its files in DIR and prints a Markdown table.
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
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chromium.h"
#include "line_rules.h"
#include "page_server.h"
#include "page_session.h"
#include "table.h"

namespace {

struct BenchFile {
  std::string Name;
  std::string Label;
  std::size_t Lines;  // text files: lines of Length bytes; 0: random bytes
  std::size_t Length;
  std::size_t Bytes;  // random files only
  double Goal;        // of the ratio to cat, 0 for none
  bool Memory;        // RSS against exact node bytes has a goal here
  int Rounds;         // runs at most this many rounds, 0 for all
  bool Page;          // the web page runs it too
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
  std::uint64_t Hash = 0;       // of those bytes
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
  std::uint64_t Hash = 14695981039346656037u;  // FNV-1a of every byte read, when asked
  double FirstAnswered = 0, FirstAfter = 0;
};
Drained Drain(int master, const std::vector<std::pair<std::string, std::string>>& answers,
              bool hash = false) {
  Drained drained;
  std::size_t next = 0;
  std::string tail;  // the last bytes seen, so a prompt split over reads is found
  for (;;) {
    ssize_t n = read(master, Chunk.data(), Chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: every slave descriptor is closed
    drained.Bytes += static_cast<std::size_t>(n);
    for (ssize_t i = 0; hash && i < n; ++i)
      drained.Hash = (drained.Hash ^ static_cast<unsigned char>(Chunk[i])) * 1099511628211u;
    if (next < answers.size()) {
      // Only the ends of a block are looked at, so the program's drain costs
      // no more than cat's: the screen clear after the load heads a block, and
      // a prompt is the last thing written before the program waits.
      std::size_t count = static_cast<std::size_t>(n), keep = 64;
      if (next == 1 && drained.FirstAfter == 0 &&
          (tail + std::string(Chunk.data(), std::min(count, keep))).find("\x1b[2J") !=
              std::string::npos)
        drained.FirstAfter = Now();
      if (count >= keep) tail.clear();
      tail.append(Chunk.data() + count - std::min(count, keep), std::min(count, keep));
      std::size_t at = tail.find(answers[next].first);
      if (at != std::string::npos) {
        WriteAll(master, answers[next].second);
        if (next == 0) drained.FirstAnswered = Now();
        tail.erase(0, at + answers[next].first.size());
        ++next;
      }
      if (tail.size() > keep) tail.erase(0, tail.size() - keep);
    }
  }
  return drained;
}

// The name is typed at once and ended with Enter. The listing's screen clear
// comes with the first buffer after the file is loaded: the load time.
Run RunProgram(const std::string& program, const std::string& dir, const std::string& name,
               bool hash = false) {
  Run run;
  double start = Now();
  int master = -1;
  pid_t pid = SpawnOnTerminal(master, false, dir, {program});
  Drained drained = Drain(master,
                          {{"Enter File Name: ", name + "\r"},
                           {"Enter line number to delete: ", "2\r"},
                           {"Insert string before what line? ", "1\r"}},
                          hash);
  Reap(pid, run);
  run.Seconds = Now() - start;
  run.Out = drained.Bytes;
  run.Hash = drained.Hash;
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

// The runs of one program on one file, each with the reference run right
// after it.
struct Side {
  std::vector<Run> Program, Reference;

  bool Empty() const { return Program.empty(); }
  std::vector<double> Of(double Run::*field) const {
    std::vector<double> values;
    for (const Run& run : Program) values.push_back(run.*field);
    return values;
  }
  double Median(double Run::*field) const { return ::Median(Of(field)); }
  double MedianReference(double Run::*field) const {
    std::vector<double> values;
    for (const Run& run : Reference) values.push_back(run.*field);
    return ::Median(values);
  }
  std::vector<double> Ratios() const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < Program.size(); ++i)
      ratios.push_back(Program[i].Seconds / Reference[i].Seconds);
    return ratios;
  }
  double PeakMiB() const {
    std::vector<double> peaks;
    for (const Run& run : Program) peaks.push_back(static_cast<double>(run.PeakKiB) / 1024.0);
    return ::Median(peaks);
  }
};

struct Result {
  BenchFile File;
  Loaded Load;
  std::size_t FileBytes;
  Side Now, Before;
  std::vector<double> Page;  // the page's seconds, round by round beside Now's
};

// The page's whole run, on a grid of 25 x 80: the file picked and its name
// typed, then Enter, 2, Enter, 1 and Enter typed ahead in one go as
// keyboard events. Timed on the page's own clock, from just before the
// name's Enter to the run's end.
double RunPage(Chromium& browser, const PageServer& server, const PageMetrics& metrics,
               const std::string& path) {
  PageSession page(browser, server.Url(), metrics.Width(80), metrics.Height(25));
  if (page.Settle(25, 80) != "waiting") {
    std::fprintf(stderr, "the page did not start on a grid of 25 x 80\n");
    std::exit(1);
  }
  page.Pick({path});
  for (char key : std::filesystem::path(path).filename().string())
    page.Press(PressOf(std::string(1, key)));
  page.Settle();
  double start = page.Tab().Evaluate("performance.now()").Value;
  for (char key : std::string("\r2\r1\r"))
    page.Press(key == '\r' ? PressOf(Key{Key::Named, 0, KeyName::Enter})
                           : PressOf(std::string(1, key)));
  Json end = page.Tab().Evaluate(
      "linelist.settled(" + std::to_string(page.Keys()) +
          ").then(() => [linelist.state, linelist.exitCode, performance.now()])",
      PageWaitSeconds);
  if (end[0].Text != "ended" || end[1].Int() != 0) {
    std::fprintf(stderr, "the page did not end its run on %s with exit code 0\n", path.c_str());
    std::exit(1);
  }
  return (end[2].Value - start) / 1000;
}

constexpr double MiB = 1024.0 * 1024.0;

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

Run RunFor(const std::string& program, const std::string& dir, const std::string& name,
           bool hash = false) {
  Run run = RunProgram(program, dir, name, hash);
  if (!WIFEXITED(run.Status) || WEXITSTATUS(run.Status) != 0) {
    std::fprintf(stderr, "%s on %s: the program did not end with exit code 0\n", program.c_str(),
                 name.c_str());
    std::exit(1);
  }
  return run;
}

std::string Absolute(std::string program) {
  if (program.find('/') == std::string::npos) program = "./" + program;
  if (program[0] == '/') return program;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) std::exit(2);
  return std::string(cwd) + "/" + program;
}

}  // namespace

int main(int argc, char** argv) {
  std::string before, only, pageDir, chromium;
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    if (std::strcmp(argv[arg], "--before") == 0)
      before = argv[arg + 1];
    else if (std::strcmp(argv[arg], "--only") == 0)
      only = argv[arg + 1];
    else if (std::strcmp(argv[arg], "--page") == 0)
      pageDir = argv[arg + 1];
    else if (std::strcmp(argv[arg], "--chromium") == 0)
      chromium = argv[arg + 1];
    else
      break;
  }
  if (argc - arg < 2 || pageDir.empty() != chromium.empty()) {
    std::fprintf(stderr,
                 "usage: whole_run [--before PROGRAM] [--only NAME] [--page DIR --chromium "
                 "PROGRAM] PROGRAM DIR [ROUNDS]\n");
    return 2;
  }
  // Large blocks straight from and back to the system, so the driver stays
  // small between files (glibc would otherwise keep them, see Chunk).
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  std::string program = Absolute(argv[arg]), dir = argv[arg + 1];
  int rounds = argc > arg + 2 ? std::atoi(argv[arg + 2]) : 9;
  if (!before.empty()) before = Absolute(before);

  const std::vector<BenchFile> files = {
      {"lines80.txt", "32,767 × 80", 32767, 80, 0, 1.10, false, 0, false},
      {"lines60.txt", "1,000,000 × 60", 1000000, 60, 0, 1.10, true, 0, true},
      {"lines255.txt", "100,000 × 255", 100000, 255, 0, 1.10, false, 0, false},
      {"random.bin", "20 MB random", 0, 0, 20000000, 1.35, false, 0, false},
      {"lines60small.txt", "100,000 × 60", 100000, 60, 0, 1.15, false, 0, true},
      {"lines1.txt", "10,000,000 × 1", 10000000, 1, 0, 1.50, true, 3, false},
      {"empty.txt", "empty file", 0, 0, 0, 0, false, 0, false},
  };

  // --only keeps the files whose names contain it (the empty file always
  // stays: it is the baseline of memory) and leaves out the figure per
  // echoed key, which takes runs of its own.
  std::vector<Result> results;
  for (const BenchFile& file : files) {
    if (file.Name.find(only) == std::string::npos && file.Name != "empty.txt") continue;
    std::string bytes = file.Lines ? MakeText(file.Lines, file.Length) : MakeRandom(file.Bytes);
    std::ofstream(dir + "/" + file.Name, std::ios::binary)
        .write(bytes.data(), static_cast<long>(bytes.size()));
    results.push_back(Result{file, LoadRules(bytes), bytes.size(), {}, {}, {}});
  }  // the file's bytes are gone again, see Chunk

  // The page, served from its folder, in a browser of its own.
  std::unique_ptr<PageServer> server;
  std::unique_ptr<Chromium> browser;
  PageMetrics metrics;
  if (!pageDir.empty()) {
    server = std::make_unique<PageServer>(pageDir);
    browser = std::make_unique<Chromium>(chromium, dir + "/chromium");
    metrics = MeasurePage(*browser, server->Url());
  }

  // Round by round through every file, so slow spells of a shared machine
  // fall on all of them alike; the programs take turns within a round.
  for (int round = 0; round < rounds; ++round) {
    for (Result& result : results) {
      if (result.File.Rounds != 0 && round >= result.File.Rounds) continue;
      for (Side* side : {&result.Now, &result.Before}) {
        const std::string& which = side == &result.Now ? program : before;
        if (which.empty()) continue;
        side->Program.push_back(RunFor(which, dir, result.File.Name));
        side->Reference.push_back(RunReference(dir, result.File.Name));
      }
      if (browser && result.File.Page)
        result.Page.push_back(
            RunPage(*browser, *server, metrics, Absolute(dir + "/" + result.File.Name)));
    }
  }
  browser.reset();

  for (const Result& r : results)
    for (const Side* side : {&r.Before, &r.Now}) {
      if (side->Empty()) continue;
      std::fprintf(stderr,
                   "%s (%s): program %.3f s (user %.3f, system %.3f, load %.3f), "
                   "cat %.3f s (user %.3f, system %.3f)\n",
                   r.File.Name.c_str(), side == &r.Now ? "now" : "before",
                   side->Median(&Run::Seconds), side->Median(&Run::User),
                   side->Median(&Run::System), side->Median(&Run::Load),
                   side->MedianReference(&Run::Seconds), side->MedianReference(&Run::User),
                   side->MedianReference(&Run::System));
    }

  // One table: each figure before and now, with its goal.
  std::printf("| figure | before | now | goal |\n|---|---:|---:|---|\n");
  auto both = [&](const Result& r, auto figure) {
    return std::pair{r.Before.Empty() ? std::string("—") : figure(r.Before), figure(r.Now)};
  };
  for (const Result& r : results) {
    if (r.File.Lines == 0 && r.File.Bytes == 0) continue;
    auto [was, is] = both(r, [](const Side& side) { return Spread(side.Ratios(), "%.2f"); });
    Row("whole run / cat·3, " + r.File.Label, was, is,
        r.File.Goal > 0 ? Format("≤ %.2f", r.File.Goal) : "");
  }
  for (const Result& r : results) {
    if (r.File.Lines == 0 && r.File.Bytes == 0) continue;
    double nodes = static_cast<double>(r.Load.NodeBytes) / MiB;
    auto [was, is] = both(r, [&](const Side& side) {
      return Format("%.2f", side.PeakMiB() / nodes) + Format(" (%.1f MiB", side.PeakMiB()) +
             Format(" / %.1f)", nodes);
    });
    // Peak RSS within 1.05 times the node bytes plus 2 MiB, as a ratio.
    Row("peak RSS / exact node bytes, " + r.File.Label, was, is,
        r.File.Memory ? Format("≤ %.3f", 1.05 + 2.0 / nodes) : "");
  }
  for (const Result& r : results) {
    if (r.File.Lines != 1000000 && r.File.Lines != 10000000) continue;
    auto [was, is] = both(r, [&](const Side& side) {
      return Format("%.0f", side.Median(&Run::Load) / static_cast<double>(r.Load.Lines) * 1e9);
    });
    Row("load, ns per line, " + r.File.Label, was, is, "≤ before");
  }
  for (const Result& r : results) {
    if (r.File.Lines != 1000000 && r.File.Bytes == 0) continue;
    // Shown: the three listings' text and line ends.
    double shown = 3.0 * static_cast<double>(r.Load.Text + 2 * r.Load.Lines);
    auto [was, is] = both(r, [&](const Side& side) {
      const Run& last = side.Program.back();
      return Format("%.1f", static_cast<double>(last.Writes) / (shown / MiB)) +
             Format(" (%.2f bytes a byte)", static_cast<double>(last.Out) / shown);
    });
    Row("write calls per MiB shown, " + r.File.Label, was, is, "");
  }
  for (const Result& r : results) {
    if (r.Page.empty()) continue;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < r.Page.size(); ++i)
      ratios.push_back(r.Page[i] / r.Now.Program[i].Seconds);
    Row("web page's whole run / the Linux program's, " + r.File.Label, "—", Spread(ratios, "%.2f"),
        "");
    std::fprintf(stderr, "%s: the page %.3f s\n", r.File.Name.c_str(), Median(r.Page));
  }
  if (!pageDir.empty()) {
    std::error_code error;
    auto bytes = std::filesystem::file_size(pageDir + "/linelist.wasm", error);
    if (!error)
      Row("web page's module, KiB", "—", Format("%.1f", static_cast<double>(bytes) / 1024), "≤ 16");
  }
  const Result& empty = results.back();
  auto [was, is] = both(empty, [](const Side& side) { return Format("%.1f MiB", side.PeakMiB()); });
  Row("peak RSS, empty file", was, is, "");
  if (only.empty()) {
    std::string perKey = Format("%.2f", WritesPerKey(program, dir, results.front().File.Name));
    Row("write calls per echoed key",
        before.empty() ? "—" : Format("%.2f", WritesPerKey(before, dir, results.front().File.Name)),
        perKey, "");
  }
  if (!before.empty()) {
    // Checked in runs of their own: hashing would slow the drain being timed.
    std::string differ;
    for (const Result& r : results)
      if (RunFor(program, dir, r.File.Name, true).Hash !=
          RunFor(before, dir, r.File.Name, true).Hash)
        differ += (differ.empty() ? "" : ", ") + r.File.Label;
    Row("output streams byte for byte the same", "", differ.empty() ? "yes" : "no: " + differ,
        "the same");
  }
  std::fprintf(stderr,
               "whole run: medians of %d rounds; each round runs every program and then the "
               "reference on every file\n",
               rounds);
  return 0;
}
