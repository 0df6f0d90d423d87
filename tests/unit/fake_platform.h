// A platform that keeps everything in memory: a screen grid, a scripted
// keyboard, named files, and a ledger of every block of memory.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// PlatformExit throws this, so a test can run the core to its end.
struct RunEnded {
  int Code;
};

// Raised by the fake keyboard when its script is used up.
struct KeysRanOut {};

struct FakeMachine {
  int Rows = 25;
  int Columns = 80;
  std::vector<std::string> Cells;  // Rows strings of Columns bytes
  int CursorRow = -1;              // where ScreenPlaceCursor last put it
  int CursorColumn = -1;
  int Bells = 0;
  int Clears = 0;

  std::deque<int> Keys;
  // Raise the break before the key at this index is read (-1: never).
  int BreakBeforeKey = -1;
  int KeysRead = 0;
  bool BreakFlag = false;

  std::map<std::string, std::string> Files;
  std::string StandardInput;
  bool StandardInputOpen = true;
  std::size_t ReadBlock = 7;  // small, so lines cross blocks
  int OpenFiles = 0;

  std::map<const void*, std::size_t> Blocks;  // live blocks and their sizes
  std::vector<std::size_t> Obtained;
  std::vector<std::size_t> GivenBack;
  std::size_t MemoryLimit = SIZE_MAX;  // bytes that may be live at once
  std::size_t Live = 0;

  void Reset();
  std::string Row(int row) const;           // without trailing blanks
  std::vector<std::string> Screen() const;  // rows up to the last non-empty one
  void Type(const std::string& text);       // each byte one key
};

extern FakeMachine Machine;
