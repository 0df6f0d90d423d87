// The Windows port's regions for the exact store, straight from
// VirtualAlloc, so no heap rounds a node up or puts a header before it.
#include "platform/exact_store.h"
#include "platform/windows/windows_platform.h"

void* StoreRegionFromSystem(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}
