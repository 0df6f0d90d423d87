// The heap: the exact store's regions, the bytes between the end of the
// program and its stack, in the program's own segment, and the rest of the
// DOS block above the segment where the segments' limits can be raised to
// reach it (limits.S). The regions' heads live in .bss, so every byte of
// each can be handed out.
#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"
#include "platform/exact_store.h"

namespace {

constexpr std::uint16_t SegmentParagraphs = 0x1000;

StoreRegion Segment;
StoreRegion Above;

}  // namespace

// start.S has made sure the stack's reserve fits above the program. The
// block above the segment is filled first; the segment's heap then serves
// what is left.
void StartHeap() {
  std::uint16_t end = static_cast<std::uint16_t>(StartStackPointer - dos::Near(StackReserve));
  StoreAddRegion(NodeStore, Segment, HeapStart,
                 static_cast<std::size_t>(end - dos::Near(HeapStart)));
  if (BlockParagraphs > SegmentParagraphs && StartLimits()) {
    std::size_t bytes = static_cast<std::size_t>(BlockParagraphs - SegmentParagraphs) * 16;
    StoreAddRegion(NodeStore, Above,
                   reinterpret_cast<void*>(std::uintptr_t{SegmentParagraphs} * 16), bytes);
  }
}
