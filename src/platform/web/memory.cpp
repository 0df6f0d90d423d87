// The web page's regions for the exact store, from the module's memory as
// it grows, up to the ceiling the link states.
#include "platform/exact_store.h"

namespace {

constexpr std::size_t PageBytes = 64 * 1024;

}  // namespace

void* StoreRegionFromSystem(std::size_t bytes) {
  std::size_t pages = (bytes + PageBytes - 1) / PageBytes;
  std::size_t first = __builtin_wasm_memory_grow(0, pages);
  if (first == static_cast<std::size_t>(-1)) return nullptr;
  return reinterpret_cast<void*>(first * PageBytes);
}
