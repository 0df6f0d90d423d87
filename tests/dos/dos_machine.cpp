#include "dos_machine.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The heap of LINELIST.COM holds at least this many bytes (its linker
// script makes sure).
constexpr std::size_t GuaranteedHeap = 50000;
constexpr std::size_t NodeLink = 4;  // a near pointer of the 16-bit build: 32 bits

// In the order of KeyName.
constexpr std::uint16_t NamedKeys[KeyNames] = {
    0x1C0D, 0x011B, 0x0E08, 0x0F09, 0x48E0, 0x50E0, 0x4DE0, 0x4BE0, 0x47E0,
    0x4FE0, 0x52E0, 0x53E0, 0x49E0, 0x51E0, 0x3B00, 0x3C00, 0x3D00, 0x3E00,
    0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600,
};

// Scan codes of the letter keys A..Z on a US keyboard.
constexpr std::uint8_t LetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The scan code of a character's key, or 0 where none is needed.
std::uint8_t ScanOf(char c) {
  if (c >= 'a' && c <= 'z') return LetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return LetterScan[c - 'A'];
  // The digit row runs 1 to 9 and then 0, so '9' gives 0x0A and '0' needs its own line with 0x0B.
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x02 + (c - '1'));
  if (c == '0') return 0x0B;
  if (c == ' ') return 0x39;
  return 0;
}

// Scan code in the high byte, character in the low one: 'a' gives 0x1E61.
std::uint16_t Word(int scan, int character) {
  return static_cast<std::uint16_t>(scan << 8 | character);
}

}  // namespace

RunnerMachine DosMachine(const std::string& platform) {
  RunnerMachine machine{platform,
                        {Feature::Attributes, Feature::VideoModes, Feature::ScreenFill,
                         Feature::HeapFiles, Feature::StandardInput, Feature::Subfolders},
                        GuaranteedHeap,
                        NodeLink};
  // On FreeDOS the runner sets up the program's DOS as well.
  if (platform == "freedos")
    for (Feature f : {Feature::MemoryBlocks, Feature::DosVersions, Feature::CriticalErrors,
                      Feature::CtrlCKey, Feature::ConsoleAtEnd})
      machine.Has.insert(f);
  return machine;
}

// DOS reports type 2 for an abort after a critical error, so it passes only where the caller
// allows it.
void ExpectOwnExit(const std::string& type, bool abortAllowed, Failures& failures) {
  if (type != "0" && !(abortAllowed && type == "2"))
    failures.Add("ended by DOS (termination type " + type + "), not through its own exit");
}

bool IsBreak(const Key& key) { return key.Kind == Key::Ctrl && key.Char == 'C'; }

// Ctrl keys must hold a capital letter, as Char indexes the scan table directly: Ctrl-C gives
// 0x2E03. Pause has no word and yields 0.
std::uint16_t BiosKey(const Key& key) {
  switch (key.Kind) {
    case Key::Character:
      // The cast keeps a character above 0x7F from being sign-extended over the scan code.
      return Word(ScanOf(key.Char), static_cast<std::uint8_t>(key.Char));
    case Key::Named:
      return NamedKeys[static_cast<int>(key.Name)];
    case Key::Ctrl:
      return Word(LetterScan[key.Char - 'A'], key.Char - 'A' + 1);
    case Key::Alt: {
      // Alt gives no character either way; some key for what is not a letter.
      char c = key.Char;
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      return Word(letter ? ScanOf(c) : 0x10, 0);
    }
    case Key::Pause:
      break;
  }
  return 0;
}

std::size_t HeapCapacity(const std::string& map) {
  // The segment's top stack pointer less the stack's reserve and the program.
  std::ifstream in(map);
  if (!in) throw std::runtime_error("cannot read " + map);
  long end = -1, reserve = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string address, name, equals;
    // Only lines of the form "address name = ..." count.
    if (!(words >> address >> name >> equals) || equals != "=") continue;
    if (name == "__bss_end") end = std::stol(address, nullptr, 16);
    if (name == "StackReserve") reserve = std::stol(address, nullptr, 16);
  }
  if (end < 0 || reserve < 0) throw std::runtime_error(map + ": no __bss_end or StackReserve");
  // With __bss_end at 0x3000 and a reserve of 0x400 this gives 65534 - 1024 - 12288 = 52222 bytes.
  return static_cast<std::size_t>(0xFFFE - reserve - end);
}

Bytes HeapFileBytes(const Setup& setup, std::size_t capacity) {
  if (capacity == 0) throw std::runtime_error("heap-file needs the program's map (--map)");
  constexpr std::size_t Second = 48, Last = 20;
  if (setup.Lines < 3) throw std::runtime_error("heap-file: at least 3 lines");
  std::size_t lines = static_cast<std::size_t>(setup.Lines);
  std::size_t nodes =
      capacity - static_cast<std::size_t>(setup.Free) - NodeLink;  // less the anchor
  // Each line is charged its link, one more byte and its text. For 50000 bytes, none free and 300
  // lines, 48428 bytes of text remain for 298 lines: 152 of 163 and 146 of 162.
  std::size_t text = nodes - lines * (NodeLink + 1) - Second - Last;
  std::size_t others = lines - 2;
  std::size_t base = text / others, longer = text % others;
  // The sizes are unsigned, so asking for more free bytes than there are wraps nodes above
  // capacity and is caught here.
  if (base + 1 > 255 || nodes > capacity) throw std::runtime_error("heap-file: lines do not fit");
  Bytes bytes;
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t other = i == 0 ? 0 : i - 1;  // its place among the other lines
    std::size_t length = i == 1 ? Second : i + 1 == lines ? Last : base + (other < longer ? 1 : 0);
    for (std::size_t k = 0; k < length; ++k)
      bytes.push_back(static_cast<std::uint8_t>('a' + (i + k) % 26));
    // The line ends are not part of the heap sum above.
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  return bytes;
}

// The made files follow the scenario's own; a capacity of 0 matters only if there is a heap-file
// step.
std::vector<Fixture> FixturesOn(const Scenario& s, const std::string& platform,
                                std::size_t capacity) {
  std::vector<Fixture> fixtures = s.Fixtures;
  for (const Setup* setup : SetupsOn(s, platform))
    if (setup->Kind == Setup::HeapFile) {
      Fixture file;
      file.Name = setup->Name;
      file.Pieces.emplace_back();
      file.Pieces.back().Text = HeapFileBytes(*setup, capacity);
      fixtures.push_back(std::move(file));
    }
  return fixtures;
}

void RunTool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int err[2];
  if (pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Nobody to answer a question: a tool that asks one fails.
    int none = open("/dev/null", O_RDONLY);
    if (none >= 0) dup2(none, 0);
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(err[1]);
  // What it says on standard error is the reason it gives (a full disk, say).
  std::string said;
  char bytes[512];
  for (ssize_t n; (n = read(err[0], bytes, sizeof bytes)) > 0;)
    said.append(bytes, static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    throw std::runtime_error("cannot run " + argv[0] + " (is mtools installed?)");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    while (!said.empty() && said.back() == '\n') said.pop_back();
    throw std::runtime_error(argv[0] + " failed: " + (said.empty() ? "(it said nothing)" : said));
  }
}
