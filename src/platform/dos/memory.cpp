// The heap: the bytes between the end of the program and its stack, in the
// program's own segment. Blocks are handed out at exactly the size asked for
// and taken back with that size; free blocks are kept in address order and
// merged with free neighbours, so freed space is found again.
//
// A free block holds its own record (size and next), so no block is smaller
// than that record: requests below it take the record's size, on the way in
// and on the way back alike, and a block is split only when the rest can
// still hold a record.
#include "platform/Platform.h"
#include "platform/dos/dos_platform.h"

namespace {

struct FreeBlock {
  std::uint16_t Size;
  std::uint16_t Next;  // near address of the next free block, 0 for none
};
constexpr std::size_t MinBlock = sizeof(FreeBlock);

std::uint16_t First;  // the free block lowest in memory, 0 for none
std::size_t Capacity;

FreeBlock* At(std::uint16_t address) {
  return reinterpret_cast<FreeBlock*>(static_cast<std::uintptr_t>(address));
}

std::uint16_t AddressOf(void* block) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(block));
}

std::size_t Rounded(std::size_t size) { return size < MinBlock ? MinBlock : size; }

}  // namespace

void StartHeap() {
  std::uint16_t start = AddressOf(HeapStart);
  std::uint16_t end = StartStackPointer;
  std::uint16_t reserve = AddressOf(StackReserve);
  First = 0;
  Capacity = 0;
  if (end < start + reserve + MinBlock) return;
  end = static_cast<std::uint16_t>(end - reserve);
  Capacity = static_cast<std::size_t>(end - start);
  First = start;
  *At(First) = {static_cast<std::uint16_t>(Capacity), 0};
}

std::size_t HeapCapacity() { return Capacity; }

void* MemoryObtain(std::size_t size) {
  size = Rounded(size);
  if (size > Capacity) return nullptr;
  std::uint16_t* link = &First;
  for (std::uint16_t at = First; at != 0; link = &At(at)->Next, at = At(at)->Next) {
    FreeBlock* block = At(at);
    if (block->Size == size) {
      *link = block->Next;
      return block;
    }
    if (block->Size >= size + MinBlock) {
      // The top of the block goes; its record stays where it is.
      block->Size = static_cast<std::uint16_t>(block->Size - size);
      return At(static_cast<std::uint16_t>(at + block->Size));
    }
  }
  return nullptr;
}

void MemoryGiveBack(void* pointer, std::size_t size) {
  if (pointer == nullptr) return;
  size = Rounded(size);
  std::uint16_t address = AddressOf(pointer);
  std::uint16_t before = 0;
  std::uint16_t after = First;
  while (after != 0 && after < address) {
    before = after;
    after = At(after)->Next;
  }
  FreeBlock* block = At(address);
  *block = {static_cast<std::uint16_t>(size), after};
  if (after != 0 && address + size == after) {
    block->Size = static_cast<std::uint16_t>(block->Size + At(after)->Size);
    block->Next = At(after)->Next;
  }
  if (before == 0) {
    First = address;
    return;
  }
  FreeBlock* previous = At(before);
  if (before + previous->Size == address) {
    previous->Size = static_cast<std::uint16_t>(previous->Size + block->Size);
    previous->Next = block->Next;
  } else {
    previous->Next = address;
  }
}
