// The exact store: blocks of exactly the size asked for, packed one after
// another in large regions, with no header per block. It keeps no OS calls of
// its own; each platform supplies the regions, up front (StoreAddRegion) or,
// where the system can give more, when the store asks (StoreRegionFromSystem).
//
// Invariants:
//  - a block handed out lies inside one region and overlaps no other live block;
//  - a region is filled from its front; bytes past its fill mark were never
//    handed out; a block is cut from the newest region whose unfilled end
//    holds it;
//  - a block given back joins its region's free list, which is kept in
//    address order with no two free blocks touching (neighbours merge), and
//    serves a later request it can hold: whole when the sizes match, else its
//    front part, so long as the rest can still hold a free record; free space
//    that reaches a fill mark lowers the mark instead;
//  - a free block holds its own record (size and next), so a request below
//    the record's size is taken, and given back, as that size.
//
// Records and links inside the regions stand at any address: they are read
// and written as bytes.
//
// Under a memory checker the store tells it which bytes are handed out, so
// that a write past a block or into one given back is caught: under
// AddressSanitizer (a build made with it), and under valgrind's memcheck (a
// hosted build where valgrind's header was there to build with, run under
// memcheck; anywhere else it costs a test of a flag). Only then do blocks
// lie apart (see StoreGappedBytes).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define EXACT_STORE_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EXACT_STORE_POISONS 1
#endif
#endif

// Where every region lies within 1 MiB of its head (DOS, whose memory is all
// below 1 MiB), a free record is 4 bytes: a 20-bit offset of the next free
// block and the size in the 12 bits left, or there 0 and the size after it in
// a block of 4 KiB and more. So nothing the DOS list asks for, its 4-byte
// anchor included, is rounded up. Elsewhere a record is two 32-bit words.
#if defined(EXACT_STORE_SMALL_REGIONS)
constexpr std::size_t StoreRecordBytes = 4;
#else
constexpr std::size_t StoreRecordBytes = 8;
#endif

// The least a free block can hold, and the largest single request.
constexpr std::size_t StoreMinBlock = StoreRecordBytes;
constexpr std::size_t StoreMaxBlock = std::size_t{1} << 30;

// AddressSanitizer marks bytes in granules of 8, each addressable from its
// start only, and memcheck's leak check finds only links that stand on 8
// bytes. So under a checker each block starts a granule and has a marked
// granule after it, and a write past its end is caught even where a live
// block follows: in AddressSanitizer's build, and in a build with
// memcheck's requests when it runs under memcheck.
constexpr std::size_t StoreGranule = 8;
constexpr std::size_t StoreGappedBytes(std::size_t size) {
  return (size + StoreGranule - 1) / StoreGranule * StoreGranule + StoreGranule;
}

// The bytes a block of size takes in its region, outside memcheck: exactly
// size (but at least a free record), in every build but AddressSanitizer's.
constexpr std::size_t StoreBlockBytes(std::size_t size) {
#if defined(EXACT_STORE_POISONS)
  return StoreGappedBytes(size);
#else
  return size < StoreMinBlock ? StoreMinBlock : size;
#endif
}

// The head of a region: at its start, or anywhere below it. Offsets, fill
// mark and free records' links alike, count from the head.
struct StoreRegion {
  std::uint8_t First[StoreRecordBytes];  // a record whose next is the lowest free block
  StoreRegion* Older;
  std::size_t Size;    // bytes from the head to the region's end
  std::size_t Filled;  // the fill mark: nothing past it is handed out
};

struct ExactStore {
  StoreRegion* Newest;     // the last region taken; older ones hang from it
  std::size_t FreeBlocks;  // free records in all regions, 0 for the common case
#if !defined(EXACT_STORE_SMALL_REGIONS)
  std::size_t RegionBytes;  // the size of the next region to ask for
#endif
};

// Exactly size bytes, or nullptr when no region holds them and the system
// has no more to give.
void* StoreObtain(ExactStore& store, std::size_t size);
// Takes back a block obtained with this size.
void StoreGiveBack(ExactStore& store, void* block, std::size_t size);

// The program's one store, which MemoryObtain and MemoryGiveBack serve
// (memory.cpp beside this file); its port gives it its regions.
extern ExactStore NodeStore;

// Adds the bytes from start on as a region, with head at or below start (and
// within 1 MiB of the region's end where regions are small). Head and bytes
// stay the store's for the rest of the process.
void StoreAddRegion(ExactStore& store, StoreRegion& head, void* start, std::size_t bytes);

#if !defined(EXACT_STORE_SMALL_REGIONS)
// The platform's source of regions: bytes of fresh memory that stay for the
// rest of the process, or nullptr.
void* StoreRegionFromSystem(std::size_t bytes);
#endif
