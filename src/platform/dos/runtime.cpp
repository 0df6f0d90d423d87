// The few functions GCC may call on its own in a freestanding build. Their
// string instructions take 32-bit addresses (addr32: ESI, EDI, ECX), as a
// node may lie past the first 64 KiB of the segment.
#include <cstddef>

extern "C" {

// Four bytes a step, then the rest one by one: a string instruction costs
// about the same for a byte as for four.
void* memcpy(void* to, const void* from, std::size_t count) {
  void* start = to;
  std::size_t rest = count & 3;
  count >>= 2;
  asm volatile("addr32 rep movsl\n\tmovl %[rest], %%ecx\n\taddr32 rep movsb"
               : "+D"(to), "+S"(from), "+c"(count)
               : [rest] "r"(rest)
               : "memory");
  return start;
}

void* memmove(void* to, const void* from, std::size_t count) {
  if (to <= from) return memcpy(to, from, count);
  void* start = to;
  // Backwards, from the last byte, so an overlap is read before it is written.
  unsigned char* last = static_cast<unsigned char*>(to) + count - 1;
  const unsigned char* source = static_cast<const unsigned char*>(from) + count - 1;
  asm volatile("std\n\taddr32 rep movsb\n\tcld"
               : "+D"(last), "+S"(source), "+c"(count)
               :
               : "memory");
  return start;
}

void* memset(void* to, int value, std::size_t count) {
  void* start = to;
  std::size_t rest = count & 3;
  count >>= 2;
  unsigned fill = static_cast<unsigned char>(value) * 0x01010101u;
  asm volatile("addr32 rep stosl\n\tmovl %[rest], %%ecx\n\taddr32 rep stosb"
               : "+D"(to), "+c"(count)
               : "a"(fill), [rest] "r"(rest)
               : "memory");
  return start;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < count; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

void* memchr(const void* bytes, int value, std::size_t count) {
  if (count == 0) return nullptr;
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  bool found;
  // After the scan DI stands one past the byte that matched, or past the end.
  asm volatile("addr32 repne scasb\n\tsete %[found]"
               : "+D"(at), "+c"(count), [found] "=qm"(found)
               : "a"(value), "m"(*static_cast<const unsigned char(*)[]>(bytes))
               : "cc");
  return found ? const_cast<unsigned char*>(at - 1) : nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // extern "C"
