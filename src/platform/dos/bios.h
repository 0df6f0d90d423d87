// Thin wrappers over the BIOS and DOS services the DOS build uses. Each one
// names as outputs every register the service may return, so the compiler
// never trusts a value across the interrupt that it did not see change.
//
// The compiled code assumes SS = DS = ES = CS (the tiny model), DF = 0 and a
// 32-bit ESP below 64 KiB; a wrapper that moves ES puts it back.
#pragma once

#include <cstdint>

namespace dos {

// Registers in and out of a service, and the carry flag on return.
struct Registers {
  std::uint16_t Ax;
  std::uint16_t Bx;
  std::uint16_t Cx;
  std::uint16_t Dx;
  bool Carry;
};

// int 21h. Buffers named by DS:DX are read or written, hence "memory".
inline void CallDos(Registers& r) {
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %[carry]"
               : "+a"(r.Ax), "+b"(r.Bx), "+c"(r.Cx), "+d"(r.Dx), [carry] "=qm"(carry)
               :
               : "memory", "cc", "si", "di");
  r.Carry = carry != 0;
}

// int 16h function ah; returns AX.
inline std::uint16_t CallKeyboard(std::uint16_t ax) {
  asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
  return ax;
}

// int 16h function ah (01h or 11h): the next key without taking it; false
// when there is none (ZF set).
inline bool PeekKeyboard(std::uint16_t ax, std::uint16_t& key) {
  std::uint8_t none;
  asm volatile("int $0x16\n\tsetz %[none]" : "+a"(ax), [none] "=qm"(none) : : "memory", "cc");
  key = ax;
  return none == 0;
}

// Reads bytes of the BIOS data area (segment 0040h) through FS, which the
// compiled code never uses.
inline std::uint8_t BiosByte(std::uint16_t offset) {
  std::uint8_t value;
  asm volatile(
      "mov %[segment], %%fs\n\t"
      "movb %%fs:(%[offset]), %[value]"
      : [value] "=q"(value)
      : [segment] "r"(static_cast<std::uint16_t>(0x40)), [offset] "b"(offset)
      : "memory");
  return value;
}

inline std::uint16_t BiosWord(std::uint16_t offset) {
  std::uint16_t value;
  asm volatile(
      "mov %[segment], %%fs\n\t"
      "movw %%fs:(%[offset]), %[value]"
      : [value] "=r"(value)
      : [segment] "r"(static_cast<std::uint16_t>(0x40)), [offset] "b"(offset)
      : "memory");
  return value;
}

// Offsets in the BIOS data area.
constexpr std::uint16_t BiosVideoMode = 0x49;
constexpr std::uint16_t BiosColumns = 0x4A;
constexpr std::uint16_t BiosPageStart = 0x4E;
constexpr std::uint16_t BiosCursors = 0x50;    // each page's cursor: column, then row
constexpr std::uint16_t BiosTickCount = 0x6C;  // low word of the timer ticks
constexpr std::uint16_t BiosActivePage = 0x62;
constexpr std::uint16_t BiosRowsLessOne = 0x84;
constexpr std::uint16_t BiosKeyboardFlags3 = 0x96;

// Takes the near address of an object in our segment, as DOS wants it.
template <typename T>
inline std::uint16_t Near(T* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace dos
