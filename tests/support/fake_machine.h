// A platform that keeps everything in memory, for the unit tests, the fuzz
// targets and the benchmarks: a screen grid, a scripted keyboard with a break
// key, named files read in blocks of chosen sizes, and a ledger of every
// block of memory. Every call is checked to stay inside what it was given.
//
// fake_machine.cpp is the platform but for the screen; fake_screen.cpp puts
// the screen calls on the grid. A target that wants another screen (the
// Linux one) links that instead and may still use the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// PlatformExit throws this, so a test can run the core to its end.
struct RunEnded {
  int Code;
};

// Raised by the keyboard when its script is used up.
struct KeysRanOut {};

// A key of the script that presses the break key instead of typing.
constexpr int BreakKey = -100;
// One that changes the screen's size to the next of FakeMachine::Sizes: the
// key read ends at once, and the next ScreenSync takes it.
constexpr int ResizeKey = -101;

struct FakeMachine {
  // The screen: Rows strings of Columns bytes, as the core's calls left them.
  int Rows = 25;
  int Columns = 80;
  std::vector<std::string> Cells;
  int CursorRow = -1;  // where ScreenShow last put it
  int CursorColumn = -1;
  bool KeepShown = false;          // then ScreenShow keeps the screen it shows
  std::vector<std::string> Shown;  // as Screen() gives it
  int Bells = 0;
  // A new size the next ScreenSync takes, with the grid drawn again by the
  // rule of what a resize keeps (0 rows: none).
  int NewRows = 0;
  int NewColumns = 0;

  // The keyboard: character codes, KeyNoCharacter or BreakKey, in turn.
  std::deque<int> Keys;
  bool BreakFlag = false;
  // The break key is pressed as the screen takes this many more puts (0:
  // never), so that it comes between a key and what the core writes for it.
  int PutsBeforeBreak = 0;
  std::deque<std::pair<int, int>> Sizes;  // rows and columns, for ResizeKey

  // Files by name; an empty name opens StandardInput.
  std::map<std::string, std::string> Files;
  std::string StandardInput;
  bool StandardInputOpen = true;
  // FileRead hands out blocks of these sizes in turn; small, so lines cross
  // blocks.
  std::vector<std::size_t> ReadSizes{7};
  int OpenFiles = 0;

  // The memory ledger.
  std::map<const void*, std::size_t> LiveBlocks;  // and their sizes
  std::vector<std::size_t> Obtained;
  std::vector<std::size_t> GivenBack;
  std::size_t MemoryLimit = SIZE_MAX;  // bytes that may be live at once
  std::size_t Live = 0;

  // For the benchmarks, which time the core alone: the screen only counts,
  // file blocks are the file's own bytes, and memory is plain malloc with no
  // ledger. Otherwise each file block is a fresh allocation, so a sanitizer
  // sees a read past it or after the next read.
  bool Timing = false;

  // A fresh machine with a blank screen of rows x columns.
  void Reset(int rows = 25, int columns = 80);
  std::string Row(int row) const;           // without trailing blanks
  std::vector<std::string> Screen() const;  // rows up to the last non-empty one
  void Type(const std::string& text);       // each byte one key

  // The screen calls, on the grid.
  void Put(int row, int column, const std::uint8_t* bytes, std::size_t count);
  void ScrollUp();
  void Clear();
  void ClearToEnd(int row, int column);
  void PlaceCursor(int row, int column);
  // Takes NewRows x NewColumns, if any, the core's cursor on row; true when
  // it did.
  bool TakeNewSize(int row);
};

extern FakeMachine Machine;

// Aborts with "invariant broken: MESSAGE" when the condition does not hold,
// the words fuzz/run shows of a target that fails.
void Check(bool condition, const char* message);

// Read sizes from a seed: small ones often, so lines cross blocks in every
// way, and now and then a large one.
std::vector<std::size_t> ReadSizesFrom(std::uint32_t seed);
