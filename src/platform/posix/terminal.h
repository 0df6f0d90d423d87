// The Linux terminal behind the platform: the controlling terminal opened as
// /dev/tty, its modes, the signals that concern it, and the output buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// The terminal's descriptor, for reads, writes and modes alike.
extern int TerminalFd;

// Raw mode for the questions; the terminal's own line editing while lines are
// typed at it as text (the standard input stream on the terminal).
void EnterRawMode();
void EnterLineMode(int fd);

// The break key while text is typed at the terminal: the terminal showed the
// ^C itself; ends the row and the run with the break's exit code.
[[noreturn]] void EndTypedTextWithBreak();

// Puts the terminal back as it was found. Harmless to call again.
void RestoreTerminal();

// Acts on signals the handlers recorded: stop, continue, resize, or end the
// run for a terminating one. Never called inside a handler.
void ServiceSignals();
bool SignalsPending();
bool BreakPending();

// Output: appended to one buffer, written in as few writes as possible.
constexpr std::size_t OutputCapacity = 64 * 1024;
extern char OutputBuffer[OutputCapacity];
extern std::size_t OutputLength;
void OutputFlush();
// Room for count more bytes at OutputBuffer + OutputLength (count <= capacity).
inline char* OutputReserve(std::size_t count) {
  if (OutputLength + count > OutputCapacity) OutputFlush();
  return OutputBuffer + OutputLength;
}
inline void OutputAppend(const char* bytes, std::size_t count) {
  char* out = OutputReserve(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = bytes[i];
  OutputLength += count;
}
// Forget where the terminal's cursor is: the next move is absolute.
void ForgetCursor();
// The terminal's size changed: read it again.
void ReadTerminalSize();
