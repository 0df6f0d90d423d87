// The Linux port's regions for the exact store, straight from the system,
// so no allocator rounds a node up.
#include <sys/mman.h>

#include "platform/exact_store.h"

void* StoreRegionFromSystem(std::size_t bytes) {
  void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return region == MAP_FAILED ? nullptr : region;
}
