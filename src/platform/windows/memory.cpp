#include "platform/Platform.h"
#include "platform/windows/windows_platform.h"

void* MemoryObtain(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void MemoryGiveBack(void* block, std::size_t) { HeapFree(GetProcessHeap(), 0, block); }
