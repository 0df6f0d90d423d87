#include <cstdlib>

#include "platform/Platform.h"

void* MemoryObtain(std::size_t size) { return std::malloc(size); }

void MemoryGiveBack(void* block, std::size_t) { std::free(block); }
