// The output to the terminal: appended to one buffer, written a buffer at a
// time, and the ways the run ends, which all flush it first.
#pragma once

#include <cstddef>

// A pseudo-terminal takes only some KiB ahead of its reader, which reads 4
// KiB at a time. A bigger write waits until the reader has taken nearly all
// of it, and the reader then waits while the program makes the next buffer:
// with short lines the two times add up. Writes of 4 KiB keep both going.
constexpr std::size_t OutputCapacity = 4 * 1024;

// The output's state: what is buffered, and whether the way out has given
// up on a terminal that takes nothing (then what comes after gets what room
// there is, and no second wait).
struct OutputState {
  char Buffer[OutputCapacity];
  std::size_t Length;
  bool GaveUp;
};
extern OutputState Output;

// Writes the whole buffer. An ending signal or a stop that interrupts it is
// acted on at once, with nothing of the buffer lost.
void OutputFlush();

// Room for count more bytes at Output.Buffer + Output.Length (count <= capacity).
inline char* OutputReserve(std::size_t count) {
  if (Output.Length + count > OutputCapacity) OutputFlush();
  return Output.Buffer + Output.Length;
}
inline void OutputAppend(const char* bytes, std::size_t count) {
  char* out = OutputReserve(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = bytes[i];
  Output.Length += count;
}

// Acts on what the signal handlers left for the output: ends the run for an
// ending signal, stops for a stop, takes the program's modes back after a
// continue. Never called inside a handler.
void OutputTakeSignals();

// Writes what is buffered, for a bounded time, then EndBySignal: the run
// ends as signal would, the terminal restored.
[[noreturn]] void FlushAndEndBySignal(int signal);
