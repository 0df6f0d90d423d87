// The C functions the compiler calls for the core's copies and searches: no
// C library is linked into the module. Built with bulk memory, a copy or a
// fill is one instruction of the machine (memory.copy, memory.fill).
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
  return __builtin_memcpy(to, from, count);
}

// memory.copy copies as if through a buffer: overlapping ranges are safe.
void* memmove(void* to, const void* from, std::size_t count) {
  return __builtin_memmove(to, from, count);
}

void* memset(void* to, int byte, std::size_t count) { return __builtin_memset(to, byte, count); }

int memcmp(const void* a, const void* b, std::size_t count) {
  auto* x = static_cast<const std::uint8_t*>(a);
  auto* y = static_cast<const std::uint8_t*>(b);
  for (; count > 0; --count, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

// Eight bytes a step: the loader looks for each line's CR with it.
void* memchr(const void* from, int byte, std::size_t count) {
  auto* s = static_cast<const std::uint8_t*>(from);
  auto wanted = static_cast<std::uint8_t>(byte);
  constexpr std::uint64_t Ones = ~std::uint64_t{0} / 0xFF;
  constexpr std::uint64_t Highs = Ones * 0x80;
  const std::uint64_t pattern = Ones * wanted;
  for (; count >= 8; count -= 8, s += 8) {
    std::uint64_t word;
    __builtin_memcpy(&word, s, sizeof word);
    word ^= pattern;
    if (((word - Ones) & ~word & Highs) != 0) break;
  }
  for (; count > 0; --count, ++s)
    if (*s == wanted) return const_cast<std::uint8_t*>(s);
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}
}
