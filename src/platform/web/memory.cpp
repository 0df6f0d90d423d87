// Memory: the nodes in the exact store, its regions from the module's
// memory as it grows, up to the ceiling the link states.
#include "platform/exact_store.h"
#include "platform/web/web_platform.h"

namespace {

ExactStore Store;

constexpr std::size_t PageBytes = 64 * 1024;

}  // namespace

void* StoreRegionFromSystem(std::size_t bytes) {
  std::size_t pages = (bytes + PageBytes - 1) / PageBytes;
  std::size_t first = __builtin_wasm_memory_grow(0, pages);
  if (first == static_cast<std::size_t>(-1)) return nullptr;
  return reinterpret_cast<void*>(first * PageBytes);
}

void* MemoryObtain(std::size_t size) { return StoreObtain(Store, size); }

void MemoryGiveBack(void* block, std::size_t size) { StoreGiveBack(Store, block, size); }
