/*
 * Plays the platform for tests and benchmarks: keys, files, screen and memory all come from one
 * global Machine, which a test fills beforehand and looks at afterwards. Reset begins a run and
 * clears what the last one left. The free functions read and change Machine, while Check aborts on
 * a call that breaks the platform's rules. A run leaves by exception, at PlatformExit or when the
 * keys run out. With Timing set, screen writes, block copies and the memory ledger are left out.
 */
#include "fake_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Platform.h"

FakeMachine Machine;

void Check(bool condition, const char* message) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", message);
  std::abort();
}

// Gives 16 read sizes that depend on the seed alone, so a failing run can be repeated. The lowest
// bit is forced on, so seeds 0 and 1 give the same list, starting with pick 16838 and size 1 + 8 =
// 9. About one pick in eight may be large, the others are 1 to 9. No size is 0, which FileRead
// keeps for the end of a file.
std::vector<std::size_t> ReadSizesFrom(std::uint32_t seed) {
  std::vector<std::size_t> sizes;
  std::uint32_t state = seed | 1u;
  for (int i = 0; i < 16; ++i) {
    state = state * 1103515245u + 12345u;
    std::uint32_t pick = state >> 16;
    sizes.push_back(pick % 8 == 0 ? 1 + pick % 4096 : 1 + pick % 9);
  }
  return sizes;
}

namespace {

struct OpenFile {
  // Points into Machine.Files or Machine.StandardInput, so that entry must stay in place and
  // unchanged while the handle is open.
  const std::string* Bytes;  // the machine's own, not a copy: a benchmark's file is large
  std::size_t At = 0;
  std::size_t Reads = 0;
};
std::map<int, OpenFile> Open;
// Not set back by Reset, so a handle kept from an earlier run does not match a new file and is
// caught by Check.
int NextHandle = 3;
// Shared by all handles: a read on one file ends the life of the block another file returned.
std::unique_ptr<std::uint8_t[]> Block;  // the last block handed out

}  // namespace

// The blocks are freed first, since the assignment wipes the list of them; the 1 taken off undoes
// the odd offset from ObtainInLedger. Every field returns to its default, so keys, files and
// limits must be set after this call.
void FakeMachine::Reset(int rows, int columns) {
  // The run never gives its list back; the fake heap ends with each reset.
  for (const auto& live : LiveBlocks)
    std::free(const_cast<char*>(static_cast<const char*>(live.first) - 1));
  *this = FakeMachine{};
  Rows = rows;
  Columns = columns;
  Cells.assign(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), ' '));
  Open.clear();
  Block.reset();
}

std::string FakeMachine::Row(int row) const {
  std::string text = Cells[static_cast<std::size_t>(row)];
  // In a row of blanks nothing is found, and npos + 1 wraps to 0, so the whole text is erased.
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
  for (unsigned char c : text) Keys.push_back(c);
}

void FakeMachine::Put(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  Check(row >= 0 && row < Rows && column >= 0 && count > 0 &&
            static_cast<std::size_t>(column) + count <= static_cast<std::size_t>(Columns),
        "ScreenPut outside the screen");
  // With 3 set, the third put raises the break; 0 leaves this off. It stands before the test of
  // Timing, so it counts in timed runs too.
  if (PutsBeforeBreak > 0 && --PutsBeforeBreak == 0) BreakFlag = true;
  if (Timing) return;
  std::memcpy(&Cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)], bytes,
              count);
}

void FakeMachine::ScrollUp() {
  if (Timing) return;
  Cells.erase(Cells.begin());
  Cells.push_back(std::string(static_cast<std::size_t>(Columns), ' '));
}

void FakeMachine::Clear() {
  if (Timing) return;
  for (auto& row : Cells) row.assign(static_cast<std::size_t>(Columns), ' ');
}

void FakeMachine::ClearToEnd(int row, int column) {
  Check(row >= 0 && row < Rows && column >= 0 && column < Columns,
        "ScreenClearToEnd outside the screen");
  if (Timing) return;
  auto& cells = Cells[static_cast<std::size_t>(row)];
  for (int c = column; c < Columns; ++c) cells[static_cast<std::size_t>(c)] = ' ';
}

void FakeMachine::PlaceCursor(int row, int column) {
  Check(row >= 0 && row < Rows && column >= 0 && column < Columns, "ScreenShow outside the screen");
  CursorRow = row;
  CursorColumn = column;
  // Shown is a copy from the moment the cursor was placed; later puts do not reach it until the
  // next call.
  if (KeepShown) Shown = Screen();
}

bool FakeMachine::TakeNewSize(int row) {
  if (NewRows == 0) return false;
  // Scrolls just enough to keep the given row on the screen: row 20 with 10 new rows gives a shift
  // of 11, and the row lands on 9. A row that still fits is not moved.
  int shift = row > NewRows - 1 ? row - (NewRows - 1) : 0;
  std::vector<std::string> cells;
  for (int r = 0; r < NewRows; ++r) {
    std::string text =
        r + shift < Rows ? Cells[static_cast<std::size_t>(r + shift)] : std::string();
    text.resize(static_cast<std::size_t>(NewColumns), ' ');
    cells.push_back(text);
  }
  Cells = cells;
  Rows = NewRows;
  Columns = NewColumns;
  NewRows = NewColumns = 0;
  return true;
}

void PlatformStart() {}

// The caller does not expect a return, so the exception unwinds the run and carries the code to
// the test.
void PlatformExit(int code) { throw RunEnded{code}; }

bool PlatformTakeBreak() {
  bool taken = Machine.BreakFlag;
  Machine.BreakFlag = false;
  return taken;
}

int KeyRead() {
  // Ends a run that asks for more input than the test typed, which would otherwise have nothing to
  // wait for.
  if (Machine.Keys.empty()) throw KeysRanOut{};
  int key = Machine.Keys.front();
  Machine.Keys.pop_front();
  // The new size is just noted here; the screen keeps its old one until TakeNewSize is called.
  if (key == ResizeKey) {
    Check(!Machine.Sizes.empty(), "a resize with no size to take");
    Machine.NewRows = Machine.Sizes.front().first;
    Machine.NewColumns = Machine.Sizes.front().second;
    Machine.Sizes.pop_front();
    return KeyNoCharacter;
  }
  if (key != BreakKey) return key;
  Machine.BreakFlag = true;
  return KeyNoCharacter;
}

int FileOpen(const std::uint8_t* name, std::size_t length) {
  OpenFile file{&Machine.StandardInput};
  // An empty name stands for standard input.
  if (length == 0) {
    if (!Machine.StandardInputOpen) return -1;
  } else {
    auto found = Machine.Files.find(std::string(reinterpret_cast<const char*>(name), length));
    if (found == Machine.Files.end()) return -1;
    file.Bytes = &found->second;
  }
  int handle = NextHandle++;
  Open[handle] = std::move(file);
  ++Machine.OpenFiles;
  return handle;
}

const std::uint8_t* FileRead(int handle, std::size_t* count) {
  auto found = Open.find(handle);
  Check(found != Open.end(), "FileRead on a handle that is not open");
  OpenFile& file = found->second;
  std::size_t left = file.Bytes->size() - file.At;
  const auto& sizes = Machine.ReadSizes;
  // The sizes are taken in turn, starting again at the end. With sizes 1 and 5, a file of 8 bytes
  // comes as 1, 5, 1, 1 and then 0 for its end. Without sizes the rest comes in one read.
  std::size_t size = sizes.empty() ? left : sizes[file.Reads++ % sizes.size()];
  *count = left < size ? left : size;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.Bytes->data()) + file.At;
  file.At += *count;
  if (Machine.Timing) return bytes;
  // A fresh block of the exact length lets AddressSanitizer catch a read past the count or through
  // an older block.
  Block.reset(new std::uint8_t[*count]);
  std::memcpy(Block.get(), bytes, *count);
  return Block.get();
}

void FileClose(int handle) {
  Check(Open.erase(handle) == 1, "FileClose on a handle that is not open");
  --Machine.OpenFiles;
}

namespace {

// Out of line, so the benchmarks' malloc pays nothing for the ledger. Blocks
// stand at odd addresses, as nodes packed one after another do, so a link
// read as an aligned pointer shows under UBSan.
[[gnu::noinline]] void* ObtainInLedger(std::size_t size) {
  // A refused request leaves no trace in the ledger, so Obtained lists just the blocks handed out.
  if (Machine.Live + size > Machine.MemoryLimit) return nullptr;
  void* block = static_cast<char*>(std::malloc(size + 1)) + 1;
  Machine.LiveBlocks[block] = size;
  Machine.Obtained.push_back(size);
  Machine.Live += size;
  return block;
}

[[gnu::noinline]] void GiveBackToLedger(void* block, std::size_t size) {
  auto found = Machine.LiveBlocks.find(block);
  Check(found != Machine.LiveBlocks.end() && found->second == size,
        "MemoryGiveBack of a block with another size, or of none");
  Machine.LiveBlocks.erase(found);
  Machine.GivenBack.push_back(size);
  Machine.Live -= size;
  std::free(static_cast<char*>(block) - 1);
}

}  // namespace

// Timing must stay the same from here until the block is given back: a ledger block begins one
// byte past what malloc returned, and a plain free would get the wrong address.
void* MemoryObtain(std::size_t size) {
  return Machine.Timing ? std::malloc(size) : ObtainInLedger(size);
}

void MemoryGiveBack(void* block, std::size_t size) {
  if (Machine.Timing) return std::free(block);
  GiveBackToLedger(block, size);
}
