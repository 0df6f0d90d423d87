// Memory for every port: MemoryObtain and MemoryGiveBack over the program's
// one exact store. A port supplies only the store's regions, up front
// (StoreAddRegion on NodeStore) or when the store asks for one
// (StoreRegionFromSystem).
#include "platform/Platform.h"
#include "platform/exact_store.h"

ExactStore NodeStore;

void* MemoryObtain(std::size_t size) { return StoreObtain(NodeStore, size); }

void MemoryGiveBack(void* block, std::size_t size) { StoreGiveBack(NodeStore, block, size); }
