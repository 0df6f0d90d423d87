// The exact store: blocks of exactly the size asked for, packed one after
// another in large regions taken from the system, with no header per block.
// It keeps no OS calls of its own; each platform supplies the regions.
//
// Invariants:
//  - a block handed out lies inside one region and overlaps no other live block;
//  - a region is filled from its front; bytes past its fill mark were never
//    handed out;
//  - a block given back joins its region's free list, which is kept in
//    address order with no two free blocks touching (neighbours merge), and
//    serves a later request it can hold: whole when the sizes match, else its
//    front part, so long as the rest can still hold a free record;
//  - a free block holds its own record (size and next, 8 bytes), so a request
//    below 8 bytes is taken, and given back, as 8.
//
// Records and links inside the regions stand at any address: they are read
// and written as bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct StoreRegion;

struct ExactStore {
  StoreRegion* Newest;      // the region blocks are cut from; older ones hang from it
  std::size_t FreeBlocks;   // free records in all regions, 0 for the common case
  std::size_t RegionBytes;  // the size of the next region to ask for
};

// The least a free block can hold, and the largest single request.
constexpr std::size_t StoreMinBlock = 8;
constexpr std::size_t StoreMaxBlock = std::size_t{1} << 30;

// Exactly size bytes, or nullptr when the system has no more to give.
void* StoreObtain(ExactStore& store, std::size_t size);
// Takes back a block obtained with this size.
void StoreGiveBack(ExactStore& store, void* block, std::size_t size);

// The platform's source of regions: bytes of fresh memory that stay for the
// rest of the process, or nullptr.
void* StoreRegionFromSystem(std::size_t bytes);
