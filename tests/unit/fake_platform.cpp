/*
 * Carries out the platform calls on the global Machine, so a test fills in files and keys
 * beforehand and reads the screen and the memory ledger afterwards. A ScreenPut or
 * ScreenPlaceCursor outside the grid, or a block given back with the wrong address or size, aborts
 * the process. Open files stand apart: their bytes and positions live in a table private to this
 * code, and Machine holds only their count.
 */
#include "fake_platform.h"

#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

FakeMachine Machine;

// Blocks are freed before the assignment, which wipes the ledger that holds their addresses; each
// pointer is one past what malloc returned.
void FakeMachine::Reset() {
  // The run never gives its list back; the fake heap ends with each test.
  for (const auto& live : Blocks)
    std::free(const_cast<char*>(static_cast<const char*>(live.first) - 1));
  *this = FakeMachine{};
  Cells.assign(25, std::string(80, ' '));
}

std::string FakeMachine::Row(int row) const {
  std::string text = Cells[static_cast<std::size_t>(row)];
  // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> FakeMachine::Screen() const {
  std::vector<std::string> rows;
  for (int r = 0; r < Rows; ++r) rows.push_back(Row(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

void FakeMachine::Type(const std::string& text) {
  // Going through unsigned char keeps bytes from 0x80 up as keys 128 to 255 where plain char is
  // signed.
  for (unsigned char c : text) Keys.push_back(c);
}

void PlatformStart() {}

void PlatformExit(int code) { throw RunEnded{code}; }

bool PlatformTakeBreak() {
  bool taken = Machine.BreakFlag;
  Machine.BreakFlag = false;
  return taken;
}

ScreenSize ScreenGetSize() { return {Machine.Rows, Machine.Columns}; }

void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  if (row < 0 || row >= Machine.Rows || column < 0 ||
      column + static_cast<int>(count) > Machine.Columns)
    std::abort();
  for (std::size_t i = 0; i < count; ++i)
    Machine.Cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column) + i] =
        static_cast<char>(bytes[i]);
}

void ScreenScrollUp() {
  Machine.Cells.erase(Machine.Cells.begin());
  Machine.Cells.push_back(std::string(static_cast<std::size_t>(Machine.Columns), ' '));
}

void ScreenClear() {
  ++Machine.Clears;
  for (auto& row : Machine.Cells) row.assign(static_cast<std::size_t>(Machine.Columns), ' ');
}

void ScreenClearToEnd(int row, int column) {
  auto& cells = Machine.Cells[static_cast<std::size_t>(row)];
  for (int c = column; c < Machine.Columns; ++c) cells[static_cast<std::size_t>(c)] = ' ';
}

void ScreenBell() { ++Machine.Bells; }

void ScreenPlaceCursor(int row, int column) {
  if (row < 0 || row >= Machine.Rows || column < 0 || column >= Machine.Columns) std::abort();
  Machine.CursorRow = row;
  Machine.CursorColumn = column;
}

// The break comes in front of the key at that index and uses none up: with BreakBeforeKey 0, the
// first call raises the flag and returns KeyNoCharacter, and the second returns the first key.
// KeysRead does not move on a break, so without the return to -1 it would fire at every call.
int KeyRead() {
  if (Machine.KeysRead == Machine.BreakBeforeKey) {
    Machine.BreakBeforeKey = -1;
    Machine.BreakFlag = true;
    return KeyNoCharacter;
  }
  if (Machine.Keys.empty()) throw KeysRanOut{};
  ++Machine.KeysRead;
  int key = Machine.Keys.front();
  Machine.Keys.pop_front();
  return key;
}

namespace {
struct OpenFile {
  std::string Bytes;
  std::size_t At = 0;
};
std::map<int, OpenFile> Open;
int NextHandle = 3;
}  // namespace

int FileOpen(const std::uint8_t* name, std::size_t length) {
  std::string key(reinterpret_cast<const char*>(name), length);
  OpenFile file;
  if (length == 0) {
    if (!Machine.StandardInputOpen) return -1;
    file.Bytes = Machine.StandardInput;
  } else {
    auto found = Machine.Files.find(key);
    if (found == Machine.Files.end()) return -1;
    file.Bytes = found->second;
  }
  int handle = NextHandle++;
  Open[handle] = file;
  ++Machine.OpenFiles;
  return handle;
}

// A 10-byte file with a ReadBlock of 7 comes as 7, 3 and then 0 bytes. The pointer leads into the
// table's own copy, which FileClose destroys.
const std::uint8_t* FileRead(int handle, std::size_t* count) {
  OpenFile& file = Open.at(handle);
  std::size_t left = file.Bytes.size() - file.At;
  *count = left < Machine.ReadBlock ? left : Machine.ReadBlock;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.Bytes.data()) + file.At;
  file.At += *count;
  return bytes;
}

void FileClose(int handle) {
  Open.erase(handle);
  --Machine.OpenFiles;
}

// Blocks stand at odd addresses, as nodes packed one after another do, so a
// link read as an aligned pointer shows under UBSan.
void* MemoryObtain(std::size_t size) {
  // The limit is on live bytes, not on the total ever obtained: with a limit of 100 and 60 live,
  // 40 more are granted and 41 refused, with the ledger unchanged.
  if (Machine.Live + size > Machine.MemoryLimit) return nullptr;
  void* block = static_cast<char*>(std::malloc(size + 1)) + 1;
  Machine.Blocks[block] = size;
  Machine.Obtained.push_back(size);
  Machine.Live += size;
  return block;
}

void MemoryGiveBack(void* block, std::size_t size) {
  auto found = Machine.Blocks.find(block);
  // The size must equal the one obtained, so a block goes back whole or not at all.
  if (found == Machine.Blocks.end() || found->second != size) std::abort();
  Machine.Blocks.erase(found);
  Machine.GivenBack.push_back(size);
  Machine.Live -= size;
  std::free(static_cast<char*>(block) - 1);
}
