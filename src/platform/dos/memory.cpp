// The heap: the exact store over the bytes between the end of the program
// and its stack, in the program's own segment. The region's head lives in
// .bss, so every byte of the region can be handed out.
#include "platform/Platform.h"
#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"
#include "platform/exact_store.h"

namespace {

ExactStore Store;
StoreRegion Segment;

}  // namespace

// start.S has made sure the stack's reserve fits above the program.
void StartHeap() {
  std::uint16_t end = static_cast<std::uint16_t>(StartStackPointer - dos::Near(StackReserve));
  StoreAddRegion(Store, Segment, HeapStart, static_cast<std::size_t>(end - dos::Near(HeapStart)));
}

void* MemoryObtain(std::size_t size) { return StoreObtain(Store, size); }

void MemoryGiveBack(void* block, std::size_t size) { StoreGiveBack(Store, block, size); }
