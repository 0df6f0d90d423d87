// What the test programs that run inside DOS (HARNESS.COM, AID.COM) share.
#pragma once

#include <cstdint>

#include "platform/dos/bios.h"

extern "C" {
// int 21h AX=4B00h; the result is AX, bit 15 set when EXEC failed.
std::uint16_t ExecChild(const char* path, void* parameters);
}

namespace guest {

// The far pointer an interrupt vector holds.
struct Vector {
  std::uint16_t Offset;
  std::uint16_t Segment;
};

// int 21h AH=35h returns the vector in ES:BX; ES is put back at once.
inline Vector GetVector(std::uint8_t number) {
  std::uint16_t ax = static_cast<std::uint16_t>(0x3500 | number);
  std::uint16_t bx;
  std::uint16_t es;
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "mov %%es, %[es]\n\t"
      "popw %%es"
      : "+a"(ax), "=b"(bx), [es] "=r"(es)
      :
      : "memory", "cc");
  return {bx, es};
}

// int 21h AH=25h takes the vector from DS:DX; DS is the caller's segment
// unless the vector names another.
inline void SetVector(std::uint8_t number, Vector vector) {
  std::uint16_t ax = static_cast<std::uint16_t>(0x2500 | number);
  asm volatile(
      "pushw %%ds\n\t"
      "mov %[segment], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "+a"(ax)
      : "d"(vector.Offset), [segment] "r"(vector.Segment)
      : "memory", "cc");
}

// Our own segment (CS = DS in the tiny model).
inline std::uint16_t OwnSegment() {
  std::uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return segment;
}

// EXEC's parameter block: environment, command tail, two FCBs (far pointers).
struct ExecParameters {
  std::uint16_t Environment;
  std::uint16_t TailOffset, TailSegment;
  std::uint16_t Fcb1Offset, Fcb1Segment;
  std::uint16_t Fcb2Offset, Fcb2Segment;
} __attribute__((packed));

// int 21h AH=4Dh: how the child that ran last ended (AH, 0 through its own
// exit) and its exit code (AL).
inline std::uint16_t ChildReturnCode() {
  dos::Registers r{0x4D00, 0, 0, 0, false};
  dos::CallDos(r);
  return r.Ax;
}

// Copies bytes from a far address into our segment.
inline void CopyFar(std::uint16_t segment, std::uint16_t offset, void* to, std::uint16_t count) {
  std::uint16_t into = dos::Near(to);
  asm volatile(
      "pushw %%ds\n\t"
      "mov %[segment], %%ds\n\t"
      "rep movsb\n\t"
      "popw %%ds"
      : "+S"(offset), "+D"(into), "+c"(count)
      : [segment] "r"(segment)
      : "memory");
}

inline void WriteFar(std::uint16_t segment, std::uint16_t offset, const void* from,
                     std::uint16_t count) {
  std::uint16_t source = dos::Near(from);
  asm volatile(
      "pushw %%es\n\t"
      "mov %[segment], %%es\n\t"
      "rep movsb\n\t"
      "popw %%es"
      : "+S"(source), "+D"(offset), "+c"(count)
      : [segment] "r"(segment)
      : "memory");
}

// int 10h. Some BIOSes lose BP, SI and DI on video calls; keep them here.
// (The program has its own, smaller form in its screen.)
inline void CallVideo(dos::Registers& r) {
  asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
               : "+a"(r.Ax), "+b"(r.Bx), "+c"(r.Cx), "+d"(r.Dx)
               :
               : "memory", "cc", "si", "di");
  r.Carry = false;
}

// The text screen's segment for the video mode the BIOS has now.
inline std::uint16_t VideoSegment() {
  return dos::BiosByte(dos::BiosVideoMode) == 7 ? 0xB000 : 0xB800;
}

// The screen a run starts on: video mode `mode` (which clears it), then, if
// fill, every cell of 80 x 25 the character in the attribute, and the
// cursor at row, column (from 0).
inline void SetUpScreen(std::uint8_t mode, bool fill, std::uint8_t attribute,
                        std::uint8_t character, std::uint8_t row, std::uint8_t column) {
  dos::Registers r{mode, 0, 0, 0, false};
  CallVideo(r);
  if (!fill) return;
  static std::uint16_t cells[80];
  for (auto& cell : cells) cell = static_cast<std::uint16_t>(attribute << 8 | character);
  for (int i = 0; i < 25; ++i)
    WriteFar(VideoSegment(), static_cast<std::uint16_t>(i * sizeof cells), cells, sizeof cells);
  r = {0x0200, 0, 0, static_cast<std::uint16_t>(row << 8 | column), false};
  CallVideo(r);
}

// Our command tail (PSP:80h) as a NUL-terminated string, blanks kept.
inline void CommandTail(char (&tail)[128]) {
  std::uint8_t bytes[128];
  CopyFar(OwnSegment(), 0x80, bytes, sizeof bytes);
  int length = bytes[0] < 127 ? bytes[0] : 127;
  int n = 0;
  for (int i = 1; i <= length && bytes[i] != '\r'; ++i) tail[n++] = static_cast<char>(bytes[i]);
  tail[n] = '\0';
}

}  // namespace guest
