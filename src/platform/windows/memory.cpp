// Nodes come from the exact store; its regions straight from VirtualAlloc, so
// no heap rounds a node up or puts a header before it.
#include "platform/Platform.h"
#include "platform/exact_store.h"
#include "platform/windows/windows_platform.h"

namespace {

ExactStore Store;

}  // namespace

void* StoreRegionFromSystem(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* MemoryObtain(std::size_t size) { return StoreObtain(Store, size); }

void MemoryGiveBack(void* block, std::size_t size) { StoreGiveBack(Store, block, size); }
