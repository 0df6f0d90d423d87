// A machine for the micro-benchmarks: files served from memory in blocks as
// large as the terminal platform reads, memory from malloc, no keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// The bytes that FileOpen of any name serves, in blocks of 64 KiB.
void ServeFile(const std::string& bytes);

// Bytes and calls the screen took; only the counting screen keeps them.
struct Counts {
  std::size_t Bytes;
  std::size_t Puts;
  std::size_t Scrolls;
};
extern Counts Screen;

}  // namespace bench
