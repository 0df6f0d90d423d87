#include "platform/exact_store.h"

// The head of every region. Blocks follow it; offsets count from its start.
struct StoreRegion {
  StoreRegion* Older;
  std::size_t Size;         // bytes, this head included
  std::size_t Filled;       // the fill mark: nothing past it is handed out
  std::uint32_t FirstFree;  // offset of the lowest free block, 0 for none
};

namespace {

constexpr std::size_t FirstRegionBytes = std::size_t{1} << 20;
constexpr std::size_t LargestRegionBytes = std::size_t{64} << 20;
constexpr std::size_t RegionGrain = std::size_t{64} << 10;

// What a free block holds at its start. Free blocks stand at any address, so
// records and the links to them are copied as bytes.
struct FreeRecord {
  std::uint32_t Size;
  std::uint32_t Next;  // offset of the next free block up, 0 for none
};
static_assert(sizeof(FreeRecord) == StoreMinBlock);

std::uint8_t* Base(StoreRegion* region) { return reinterpret_cast<std::uint8_t*>(region); }

FreeRecord ReadRecord(const std::uint8_t* at) {
  FreeRecord record;
  __builtin_memcpy(&record, at, sizeof record);
  return record;
}

void WriteRecord(std::uint8_t* at, FreeRecord record) {
  __builtin_memcpy(at, &record, sizeof record);
}

// A link is the 4 bytes that hold a free block's offset: the region's
// FirstFree, or the Next of the free block below.
std::uint8_t* LinkOf(std::uint8_t* record) { return record + sizeof(std::uint32_t); }

std::uint32_t ReadLink(const std::uint8_t* link) {
  std::uint32_t offset;
  __builtin_memcpy(&offset, link, sizeof offset);
  return offset;
}

void WriteLink(std::uint8_t* link, std::uint32_t offset) {
  __builtin_memcpy(link, &offset, sizeof offset);
}

std::size_t RoundUp(std::size_t bytes, std::size_t grain) {
  return (bytes + grain - 1) / grain * grain;
}

// First fit over the free blocks, newest region first.
void* TakeFree(ExactStore& store, std::size_t size) {
  for (StoreRegion* region = store.Newest; region != nullptr; region = region->Older) {
    std::uint8_t* base = Base(region);
    std::uint8_t* link = reinterpret_cast<std::uint8_t*>(&region->FirstFree);
    for (std::uint32_t at = ReadLink(link); at != 0;) {
      FreeRecord free = ReadRecord(base + at);
      if (free.Size == size) {
        WriteLink(link, free.Next);
        --store.FreeBlocks;
        return base + at;
      }
      if (free.Size >= size + StoreMinBlock) {
        // The front goes; the rest keeps the block's place in the list.
        std::uint32_t rest = static_cast<std::uint32_t>(at + size);
        WriteRecord(base + rest, {static_cast<std::uint32_t>(free.Size - size), free.Next});
        WriteLink(link, rest);
        return base + at;
      }
      link = LinkOf(base + at);
      at = free.Next;
    }
  }
  return nullptr;
}

// A new region that holds at least size bytes after its head. When the
// system refuses the size planned, smaller ones are tried down to the least
// that serves.
StoreRegion* NewRegion(ExactStore& store, std::size_t size) {
  std::size_t least = RoundUp(sizeof(StoreRegion) + size, RegionGrain);
  if (store.RegionBytes == 0) store.RegionBytes = FirstRegionBytes;
  std::size_t bytes = store.RegionBytes < least ? least : store.RegionBytes;
  void* memory;
  while ((memory = StoreRegionFromSystem(bytes)) == nullptr) {
    if (bytes == least) return nullptr;
    bytes = bytes / 2 < least ? least : bytes / 2;
  }
  if (bytes < store.RegionBytes)
    store.RegionBytes = bytes;
  else if (store.RegionBytes < LargestRegionBytes)
    store.RegionBytes *= 2;
  StoreRegion* region = static_cast<StoreRegion*>(memory);
  *region = StoreRegion{store.Newest, bytes, sizeof(StoreRegion), 0};
  store.Newest = region;
  return region;
}

StoreRegion* RegionOf(ExactStore& store, const std::uint8_t* block) {
  for (StoreRegion* region = store.Newest; region != nullptr; region = region->Older) {
    const std::uint8_t* base = Base(region);
    if (block > base && block < base + region->Size) return region;
  }
  return nullptr;
}

}  // namespace

void* StoreObtain(ExactStore& store, std::size_t size) {
  if (size > StoreMaxBlock) return nullptr;
  if (size < StoreMinBlock) size = StoreMinBlock;
  if (store.FreeBlocks != 0) {
    if (void* reused = TakeFree(store, size)) return reused;
  }
  StoreRegion* region = store.Newest;
  if (region == nullptr || region->Size - region->Filled < size) {
    region = NewRegion(store, size);
    if (region == nullptr) return nullptr;
  }
  std::uint8_t* block = Base(region) + region->Filled;
  region->Filled += size;
  return block;
}

void StoreGiveBack(ExactStore& store, void* pointer, std::size_t size) {
  if (pointer == nullptr) return;
  if (size < StoreMinBlock) size = StoreMinBlock;
  std::uint8_t* block = static_cast<std::uint8_t*>(pointer);
  StoreRegion* region = RegionOf(store, block);
  if (region == nullptr) return;
  std::uint8_t* base = Base(region);
  std::uint32_t at = static_cast<std::uint32_t>(block - base);

  // The free blocks on either side, in address order.
  std::uint8_t* beforeLink = nullptr;  // the link to the block below
  std::uint32_t before = 0;
  FreeRecord below{};
  std::uint8_t* link = reinterpret_cast<std::uint8_t*>(&region->FirstFree);
  std::uint32_t after = ReadLink(link);
  while (after != 0 && after < at) {
    beforeLink = link;
    before = after;
    below = ReadRecord(base + before);
    link = LinkOf(base + before);
    after = below.Next;
  }

  FreeRecord record{static_cast<std::uint32_t>(size), after};
  ++store.FreeBlocks;
  if (after != 0 && at + size == after) {
    FreeRecord above = ReadRecord(base + after);
    record = {record.Size + above.Size, above.Next};
    --store.FreeBlocks;
  }
  if (before != 0 && before + below.Size == at) {
    record.Size += below.Size;
    at = before;
    link = beforeLink;
    --store.FreeBlocks;
  }
  // Free space that reaches the fill mark of the region being filled is
  // simply not filled yet.
  if (region == store.Newest && at + record.Size == region->Filled) {
    WriteLink(link, record.Next);
    region->Filled = at;
    --store.FreeBlocks;
    return;
  }
  WriteRecord(base + at, record);
  WriteLink(link, at);
}
