// Nodes come from the exact store; its regions straight from the system, so
// no allocator rounds a node up.
#include <sys/mman.h>

#include "platform/Platform.h"
#include "platform/exact_store.h"

namespace {

ExactStore Store;

}  // namespace

void* StoreRegionFromSystem(std::size_t bytes) {
  void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return region == MAP_FAILED ? nullptr : region;
}

void* MemoryObtain(std::size_t size) { return StoreObtain(Store, size); }

void MemoryGiveBack(void* block, std::size_t size) { StoreGiveBack(Store, block, size); }
