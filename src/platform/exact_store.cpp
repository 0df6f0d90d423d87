#include "platform/exact_store.h"

#if defined(EXACT_STORE_POISONS)
#include <sanitizer/asan_interface.h>
#endif
// valgrind runs hosted programs only; the DOS build is freestanding.
#if __STDC_HOSTED__ && !defined(EXACT_STORE_SMALL_REGIONS) && defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define EXACT_STORE_MEMCHECK 1
#endif
#endif

namespace {

// Whether a checker watches the store: always under AddressSanitizer; where
// memcheck's requests are built in, when memcheck runs the program. memcheck
// alone answers this request with 1; outside valgrind, and under its other
// tools (the benchmarks' callgrind among them), it is 0, and the store is
// as in any build.
#if defined(EXACT_STORE_POISONS)
constexpr bool Checked = true;
#elif defined(EXACT_STORE_MEMCHECK)
bool MemcheckRuns() {
  char byte = 0, bits = 0;
  return VALGRIND_GET_VBITS(&byte, &bits, 1) == 1;
}
const bool Checked = MemcheckRuns();
#else
constexpr bool Checked = false;
#endif

// The bytes a block of size takes: under a checker they lie apart.
std::size_t BlockBytes(std::size_t size) {
  return Checked ? StoreGappedBytes(size) : StoreBlockBytes(size);
}

// What the checkers are told, only when one watches: the bytes of a block
// handed out are the caller's, and nothing else in a region is anyone's.
// The store's own records in free space are opened for each read or write
// and closed again.
void MarkHandedOut([[maybe_unused]] std::uint8_t* block, [[maybe_unused]] std::size_t size) {
#if defined(EXACT_STORE_POISONS)
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
#if defined(EXACT_STORE_MEMCHECK)
  VALGRIND_MALLOCLIKE_BLOCK(block, size, 0, 0);
#endif
}

void MarkGivenBack([[maybe_unused]] std::uint8_t* block, [[maybe_unused]] std::size_t bytes) {
#if defined(EXACT_STORE_POISONS)
  ASAN_POISON_MEMORY_REGION(block, bytes);
#endif
#if defined(EXACT_STORE_MEMCHECK)
  VALGRIND_FREELIKE_BLOCK(block, 0);
#endif
}

void MarkFree([[maybe_unused]] std::uint8_t* start, [[maybe_unused]] std::size_t bytes) {
#if defined(EXACT_STORE_POISONS)
  ASAN_POISON_MEMORY_REGION(start, bytes);
#endif
#if defined(EXACT_STORE_MEMCHECK)
  VALGRIND_MAKE_MEM_NOACCESS(start, bytes);
#endif
}

// A free record's bytes, as a checker marks them: the granule it starts.
constexpr std::size_t OpenedBytes = StoreGranule;

// Offset 0 is the region head's own record, outside the marked bytes.
void OpenRecord([[maybe_unused]] std::uint8_t* base, [[maybe_unused]] std::uint32_t at) {
  if (!Checked || at == 0) return;
#if defined(EXACT_STORE_POISONS)
  ASAN_UNPOISON_MEMORY_REGION(base + at, OpenedBytes);
#endif
#if defined(EXACT_STORE_MEMCHECK)
  VALGRIND_MAKE_MEM_DEFINED(base + at, OpenedBytes);
#endif
}

void CloseRecord(std::uint8_t* base, std::uint32_t at) {
  if (Checked && at != 0) MarkFree(base + at, OpenedBytes);
}

// What a free block holds at its start, decoded. Free blocks stand at any
// address, so records are copied as bytes.
struct FreeRecord {
  std::uint32_t Size;
  std::uint32_t Next;  // offset of the next free block up, 0 for none
};

std::uint8_t* Base(StoreRegion* region) { return reinterpret_cast<std::uint8_t*>(region); }

std::uint32_t ReadWord(const std::uint8_t* at) {
  std::uint32_t word;
  __builtin_memcpy(&word, at, sizeof word);
  return word;
}

void WriteWord(std::uint8_t* at, std::uint32_t word) { __builtin_memcpy(at, &word, sizeof word); }

#if defined(EXACT_STORE_SMALL_REGIONS)

// One word: the next block's offset in its low 20 bits, the size above them
// when it fits in 12 bits, else 0 there and the size in the block's second
// word (such a block has room for it).
constexpr std::uint32_t NextMask = (std::uint32_t{1} << 20) - 1;
constexpr unsigned SizeShift = 20;

std::uint32_t ReadNext(const std::uint8_t* record) { return ReadWord(record) & NextMask; }

void WriteNext(std::uint8_t* record, std::uint32_t next) {
  WriteWord(record, (ReadWord(record) & ~NextMask) | next);
}

FreeRecord ReadRecord(const std::uint8_t* at) {
  std::uint32_t word = ReadWord(at);
  std::uint32_t size = word >> SizeShift;
  return {size != 0 ? size : ReadWord(at + 4), word & NextMask};
}

void WriteRecord(std::uint8_t* at, FreeRecord record) {
  if (record.Size >> (32 - SizeShift) == 0) {
    WriteWord(at, record.Size << SizeShift | record.Next);
  } else {
    WriteWord(at, record.Next);
    WriteWord(at + 4, record.Size);
  }
}

#else

// The size, then the next block's offset.
std::uint32_t ReadNext(const std::uint8_t* record) { return ReadWord(record + 4); }

void WriteNext(std::uint8_t* record, std::uint32_t next) { WriteWord(record + 4, next); }

FreeRecord ReadRecord(const std::uint8_t* at) { return {ReadWord(at), ReadNext(at)}; }

void WriteRecord(std::uint8_t* at, FreeRecord record) {
  WriteWord(at, record.Size);
  WriteNext(at, record.Next);
}

#endif

static_assert(sizeof(StoreRegion::First) == StoreMinBlock);

// The records as the store uses them: at an offset from the region's head,
// opened for the checkers around each use.
std::uint32_t NextAt(std::uint8_t* base, std::uint32_t at) {
  OpenRecord(base, at);
  std::uint32_t next = ReadNext(base + at);
  CloseRecord(base, at);
  return next;
}

void SetNextAt(std::uint8_t* base, std::uint32_t at, std::uint32_t next) {
  OpenRecord(base, at);
  WriteNext(base + at, next);
  CloseRecord(base, at);
}

FreeRecord RecordAt(std::uint8_t* base, std::uint32_t at) {
  OpenRecord(base, at);
  FreeRecord record = ReadRecord(base + at);
  CloseRecord(base, at);
  return record;
}

void SetRecordAt(std::uint8_t* base, std::uint32_t at, FreeRecord record) {
  OpenRecord(base, at);
  WriteRecord(base + at, record);
  CloseRecord(base, at);
}

// First fit over the free blocks, newest region first. A link is the offset
// of the record whose next leads on: 0, the head's own, for the lowest.
void* TakeFree(ExactStore& store, std::uint32_t size) {
  for (StoreRegion* region = store.Newest; region != nullptr; region = region->Older) {
    std::uint8_t* base = Base(region);
    std::uint32_t link = 0;
    for (std::uint32_t at = NextAt(base, 0); at != 0;) {
      FreeRecord free = RecordAt(base, at);
      if (free.Size == size) {
        SetNextAt(base, link, free.Next);
        --store.FreeBlocks;
        return base + at;
      }
      if (free.Size >= size + StoreMinBlock) {
        // The front goes; the rest keeps the block's place in the list.
        std::uint32_t rest = at + size;
        SetRecordAt(base, rest, {free.Size - size, free.Next});
        SetNextAt(base, link, rest);
        return base + at;
      }
      link = at;
      at = free.Next;
    }
  }
  return nullptr;
}

#if !defined(EXACT_STORE_SMALL_REGIONS)

constexpr std::size_t FirstRegionBytes = std::size_t{1} << 20;
constexpr std::size_t LargestRegionBytes = std::size_t{64} << 20;
constexpr std::size_t RegionGrain = std::size_t{64} << 10;

std::size_t RoundUp(std::size_t bytes, std::size_t grain) {
  return (bytes + grain - 1) / grain * grain;
}

// A new region from the system that holds at least size bytes after its
// head. When the system refuses the size planned, smaller ones are tried
// down to the least that serves.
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
  StoreAddRegion(store, *region, region + 1, bytes - sizeof(StoreRegion));
  return region;
}

#endif

StoreRegion* RegionOf(ExactStore& store, const std::uint8_t* block) {
  for (StoreRegion* region = store.Newest; region != nullptr; region = region->Older) {
    const std::uint8_t* base = Base(region);
    if (block > base && block < base + region->Size) return region;
  }
  return nullptr;
}

}  // namespace

void StoreAddRegion(ExactStore& store, StoreRegion& head, void* start, std::size_t bytes) {
  std::uint8_t* first = static_cast<std::uint8_t*>(start);
  if (Checked) {
    // Blocks start granules.
    std::size_t skip = -reinterpret_cast<std::uintptr_t>(first) % StoreGranule;
    skip = skip < bytes ? skip : bytes;
    first += skip;
    bytes = (bytes - skip) / StoreGranule * StoreGranule;
    MarkFree(first, bytes);
  }
  std::size_t front = static_cast<std::size_t>(first - Base(&head));
  head = StoreRegion{{}, store.Newest, front + bytes, front};
  store.Newest = &head;
}

namespace {

// A block that takes bytes: from free space, else from the newest region
// that holds it, else from a new one.
inline std::uint8_t* Cut(ExactStore& store, std::size_t bytes) {
  if (store.FreeBlocks != 0) {
    if (void* reused = TakeFree(store, static_cast<std::uint32_t>(bytes)))
      return static_cast<std::uint8_t*>(reused);
  }
  StoreRegion* region = store.Newest;
  while (region != nullptr && region->Size - region->Filled < bytes) region = region->Older;
  if (region == nullptr) {
#if defined(EXACT_STORE_SMALL_REGIONS)
    return nullptr;
#else
    region = NewRegion(store, bytes);
    if (region == nullptr) return nullptr;
#endif
  }
  std::uint8_t* block = Base(region) + region->Filled;
  region->Filled += bytes;
  return block;
}

// Out of the usual path, so that a checker costs it nothing but the test.
[[gnu::noinline]] void* ObtainChecked(ExactStore& store, std::size_t size) {
  std::uint8_t* block = Cut(store, StoreGappedBytes(size));
  if (block != nullptr) MarkHandedOut(block, size);
  return block;
}

}  // namespace

void* StoreObtain(ExactStore& store, std::size_t size) {
  if (size > StoreMaxBlock) return nullptr;
  if (Checked) return ObtainChecked(store, size);
  return Cut(store, StoreBlockBytes(size));
}

void StoreGiveBack(ExactStore& store, void* pointer, std::size_t size) {
  if (pointer == nullptr) return;
  size = BlockBytes(size);
  std::uint8_t* block = static_cast<std::uint8_t*>(pointer);
  StoreRegion* region = RegionOf(store, block);
  if (region == nullptr) return;
  if (Checked) MarkGivenBack(block, size);
  std::uint8_t* base = Base(region);
  std::uint32_t at = static_cast<std::uint32_t>(block - base);

  // The free blocks on either side, in address order, and the links to them.
  std::uint32_t beforeLink = 0;
  std::uint32_t before = 0;
  FreeRecord below{};
  std::uint32_t link = 0;
  std::uint32_t after = NextAt(base, 0);
  while (after != 0 && after < at) {
    beforeLink = link;
    before = after;
    below = RecordAt(base, before);
    link = before;
    after = below.Next;
  }

  FreeRecord record{static_cast<std::uint32_t>(size), after};
  ++store.FreeBlocks;
  if (after != 0 && at + size == after) {
    FreeRecord above = RecordAt(base, after);
    record = {record.Size + above.Size, above.Next};
    --store.FreeBlocks;
  }
  if (before != 0 && before + below.Size == at) {
    record.Size += below.Size;
    at = before;
    link = beforeLink;
    --store.FreeBlocks;
  }
  // Free space that reaches the fill mark is simply not filled yet.
  if (at + record.Size == region->Filled) {
    SetNextAt(base, link, record.Next);
    region->Filled = at;
    --store.FreeBlocks;
    return;
  }
  SetRecordAt(base, at, record);
  SetNextAt(base, link, at);
}
