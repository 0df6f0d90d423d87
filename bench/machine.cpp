// Everything of the platform but the screen, for the benchmarks.
#include "machine.h"

#include <cstdlib>

#include "platform/Platform.h"

namespace bench {

namespace {
std::string Served;
// Never passes the end of Served, so the subtraction in FileRead cannot wrap.
std::size_t At;
constexpr std::size_t BlockSize = 64 * 1024;
}  // namespace

void ServeFile(const std::string& bytes) {
  Served = bytes;
  At = 0;
}

}  // namespace bench

void PlatformStart() {}
void PlatformExit(int code) { std::exit(code); }
bool PlatformTakeBreak() { return false; }

int KeyRead() { std::abort(); }  // the benchmarks never ask

int FileOpen(const std::uint8_t*, std::size_t) {
  // All opens share this one position, so a second open restarts a read in progress.
  bench::At = 0;
  return 3;
}

const std::uint8_t* FileRead(int, std::size_t* count) {
  // 150,000 bytes come as 65,536, 65,536 and 18,928, then 0 on each later call.
  std::size_t left = bench::Served.size() - bench::At;
  *count = left < bench::BlockSize ? left : bench::BlockSize;
  // Points into Served itself, uncopied, so the next ServeFile can invalidate it.
  const auto* block = reinterpret_cast<const std::uint8_t*>(bench::Served.data()) + bench::At;
  bench::At += *count;
  return block;
}

void FileClose(int) {}

void* MemoryObtain(std::size_t size) { return std::malloc(size); }
void MemoryGiveBack(void* block, std::size_t) { std::free(block); }
