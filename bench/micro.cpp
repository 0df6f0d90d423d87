// Micro-benchmarks of the core's hot paths: reading lines, appending nodes,
// the walk, and listing. Linked twice: once with a screen that only counts
// (the console rules alone), once with the Linux screen code writing into its
// output buffer (the code page 437 to UTF-8 rendering as well).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

#include "console/console.h"
#include "fake_machine.h"
#include "list/line_list.h"

namespace {

// The file that opening "bench" serves, in blocks as large as the terminal
// platform reads.
void ServeFile(const std::string& bytes) { Machine.Files["bench"] = bytes; }

// count lines of length bytes each, ended by CR LF; the bytes are printable.
std::string TextFile(std::size_t count, std::size_t length) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('!' + i % 90);
  line += "\r\n";
  std::string file;
  file.reserve(count * line.size());
  for (std::size_t i = 0; i < count; ++i) file += line;
  return file;
}

// size random bytes without the end-of-text mark.
std::string RandomFile(std::size_t size) {
  std::mt19937 random(1);
  std::string file(size, '\0');
  for (char& byte : file) {
    unsigned value;
    do value = random() & 0xFF;
    while (value == EndOfTextMark);
    byte = static_cast<char>(value);
  }
  return file;
}

// Loads the served file into the list as the loader does; returns its lines.
std::size_t Load() {
  TextStream stream{};
  OpenTextFile(stream, MakeLineText("bench"));
  StartList();
  static LineText line;
  std::size_t lines = 0;
  while (!AtEndOfText(stream)) {
    ReadTextLine(stream, line);
    AppendLine(line);
    ++lines;
  }
  CloseTextFile(stream);
  return lines;
}

// Gives every node back, so the next load starts from an empty heap.
void FreeList() {
  LineNode* node = NextNode(List.Anchor);
  while (node != nullptr) {
    LineNode* next = NextNode(node);
    std::free(node);
    node = next;
  }
  std::free(List.Anchor);
  List = LineList{};
}

// Reads every line of file, over and over, as the loader does.
void ReadEveryLine(benchmark::State& state, const std::string& file) {
  ServeFile(file);
  static LineText line;
  for (auto _ : state) {
    TextStream stream{};
    OpenTextFile(stream, MakeLineText("bench"));
    while (!AtEndOfText(stream)) {
      ReadTextLine(stream, line);
      benchmark::DoNotOptimize(line.Length);
    }
    CloseTextFile(stream);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void ReadLines(benchmark::State& state) {
  std::size_t length = static_cast<std::size_t>(state.range(0));
  ReadEveryLine(state, TextFile((64u << 20) / (length + 2), length));
}
BENCHMARK(ReadLines)->Name("ReadTextLine/line_bytes")->Arg(8)->Arg(60)->Arg(80)->Arg(255)->Arg(400);

void ReadRandom(benchmark::State& state) { ReadEveryLine(state, RandomFile(64u << 20)); }
BENCHMARK(ReadRandom)->Name("ReadTextLine/random_bytes");

void Append(benchmark::State& state) {
  const std::size_t count = 100000;
  LineText text{};
  text.Length = 60;
  for (std::size_t i = 0; i < text.Length; ++i)
    text.Chars[i] = static_cast<std::uint8_t>('a' + i % 26);
  for (auto _ : state) {
    StartList();
    for (std::size_t i = 0; i < count; ++i) AppendLine(text);
    state.PauseTiming();
    FreeList();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(Append)->Name("AppendLine/60_bytes")->Unit(benchmark::kMillisecond);

// The walk to the end: a deletion one past the last line walks every node
// and changes nothing.
void Walk(benchmark::State& state) {
  std::size_t count = static_cast<std::size_t>(state.range(0));
  ServeFile(TextFile(count, 60));
  Load();
  for (auto _ : state) {
    DeleteLine(static_cast<LineNumber>(count + 1 > INT16_MAX ? INT16_MAX : count + 1));
    benchmark::DoNotOptimize(List.Current);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  FreeList();
}
BENCHMARK(Walk)->Name("WalkToLast/lines")->Arg(1000)->Arg(32766);

// Bytes per second shown: the text of the nodes and a line end for each.
void Show(benchmark::State& state, const std::string& file) {
  ServeFile(file);
  Load();
  std::size_t shown = 0;
  for (const LineNode* node = NextNode(List.Anchor); node != nullptr; node = NextNode(node))
    shown += NodeLength(node) + 2u;
  StartConsole();
  for (auto _ : state) ShowList();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shown));
  FreeList();
}

void ShowText(benchmark::State& state) {
  Show(state, TextFile((16u << 20) / static_cast<std::size_t>(state.range(0) + 2),
                       static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(ShowText)->Name("ShowList/line_bytes")->Arg(8)->Arg(60)->Arg(80)->Arg(255);

void ShowRandom(benchmark::State& state) { Show(state, RandomFile(16u << 20)); }
BENCHMARK(ShowRandom)->Name("ShowList/random_bytes");

}  // namespace

int main(int argc, char** argv) {
  // The Linux screen picks its glyphs by the locale.
  setenv("LC_ALL", "C.UTF-8", 1);
  Machine.Timing = true;
  Machine.ReadSizes = {64 * 1024};
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
