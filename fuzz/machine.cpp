/*
 * Plays the platform under the core from one global state: a target fills it, the core reads its
 * file and keys through the platform calls, and exceptions carry the end of a run back to the
 * target. Opening the file rewinds the read position, which lives outside that state, so it must
 * come before any read.
 */
#include "machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Platform.h"

namespace fuzz {

struct Machine Machine;

std::vector<std::size_t> BlockSizes(std::uint32_t seed) {
  std::vector<std::size_t> sizes;
  // Setting the low bit makes seeds 6 and 7 give the same sizes.
  std::uint32_t state = seed | 1u;
  for (int i = 0; i < 16; ++i) {
    state = state * 1103515245u + 12345u;
    std::uint32_t pick = state >> 16;
    // No size is 0, since an empty block would look like the end of the file: a pick of 13 gives
    // 6, a pick of 4104 gives 9.
    sizes.push_back(pick % 8 == 0 ? 1 + pick % 4096 : 1 + pick % 9);
  }
  return sizes;
}

void ServeFileInput(const std::uint8_t* data, std::size_t size) {
  Machine = {};
  Machine.File.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
  Machine.Blocks = BlockSizes(static_cast<std::uint32_t>(data[0] | data[1] << 8));
}

void Check(bool condition, const char* message) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", message);
  std::abort();
}

}  // namespace fuzz

using fuzz::Machine;

void PlatformStart() {}
void PlatformExit(int code) { throw fuzz::RunEnded{code}; }

bool PlatformTakeBreak() {
  bool taken = Machine.Break;
  Machine.Break = false;
  return taken;
}

// The break key types nothing: it leaves a flag that PlatformTakeBreak hands over once and clears.
int KeyRead() {
  if (Machine.KeyAt == Machine.Keys.size()) throw fuzz::KeysRanOut{};
  int key = Machine.Keys[Machine.KeyAt++];
  if (key != fuzz::BreakKey) return key;
  Machine.Break = true;
  return KeyNoCharacter;
}

namespace {
std::size_t FileAt;
std::size_t BlockAt;
}  // namespace

int FileOpen(const std::uint8_t*, std::size_t) {
  FileAt = 0;
  BlockAt = 0;
  ++Machine.OpenFiles;
  return 3;
}

// Hands out the file's bytes in a block of their own, as the platforms hand
// out their buffer: ASan sees any read past the block, and any use of it
// after the next read.
const std::uint8_t* FileRead(int handle, std::size_t* count) {
  // A second open without a close makes the count 2, so the next read or close aborts.
  fuzz::Check(handle == 3 && Machine.OpenFiles == 1, "FileRead on a handle that is not open");
  static std::unique_ptr<std::uint8_t[]> block;
  std::size_t left = Machine.File.size() - FileAt;
  std::size_t size =
      Machine.Blocks.empty() ? left : Machine.Blocks[BlockAt++ % Machine.Blocks.size()];
  *count = left < size ? left : size;
  // The new block is allocated before the old one is freed, so the two never share an address.
  block.reset(new std::uint8_t[*count]);
  std::memcpy(block.get(), Machine.File.data() + FileAt, *count);
  FileAt += *count;
  return block.get();
}

void FileClose(int handle) {
  fuzz::Check(handle == 3 && Machine.OpenFiles == 1, "FileClose on a handle that is not open");
  --Machine.OpenFiles;
}

void* MemoryObtain(std::size_t size) { return std::malloc(size); }
void MemoryGiveBack(void* block, std::size_t) { std::free(block); }
