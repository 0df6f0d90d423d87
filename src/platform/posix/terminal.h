// The Linux terminal behind the platform: the controlling terminal opened as
// /dev/tty, its modes, and the signals that concern it.
//
// The signal handlers only record. What they recorded is taken by the one
// that acts on it, at its next call: the output takes the ending signals, the
// stop and the continue; the screen takes the change of size; the console
// takes the break. This file calls no other file of the platform.
#pragma once

#include <csignal>

#include "platform/Platform.h"

// The terminal's descriptor, for reads, writes and modes alike.
extern int TerminalFd;

// Raw mode for the questions; the terminal's own line editing while lines are
// typed at it as text (the standard input stream on a terminal).
void EnterRawMode();
// True when fd is the controlling terminal itself, whose line editing then
// shows what is typed on it; false for another terminal.
bool EnterLineMode(int fd);

// Puts the terminal back as it was found, at once: a way out never waits on
// a terminal that stopped reading. Harmless to call again.
void RestoreTerminal();

// What ends a wait besides its descriptor: a recorded signal of these kinds.
constexpr unsigned WaitEndsOnOutput = 1;  // an ending signal, a stop, a continue
constexpr unsigned WaitEndsOnBreak = 2;
constexpr unsigned WaitEndsOnScreenChange = 4;

// Writes to the terminal block while it takes nothing. A signal that comes
// while one is held ends it; one that comes just before it begins would not,
// so while output goes out a tick every TickMs interrupts a held write, which
// then looks at what was recorded. Off while the program waits for a key.
constexpr int TickMs = 50;
void TickWhileWriting(bool on);
// On the way out: no write blocks any more, and the tick stops.
void StopBlockingWrites();

// Waits until fd is ready for events (POLLIN or POLLOUT) or timeoutMs ran out
// (-1: no limit). Returns 1 when ready, 0 when the time ran out, -1 when a
// signal came, or had come before and is of the kinds in ends: the caller
// acts on it. No signal slips in between that look and the wait.
int WaitFor(int fd, short events, int timeoutMs, unsigned ends);

// Milliseconds on a clock that only goes forward, for the bounded waits.
long NowMs();

// The terminal's size; 25 rows of 80 columns when it says nothing, and at
// most LargestScreenSize.
ScreenSize ReadTerminalSize();

// What the handlers recorded. An ending signal stays recorded; the others are
// cleared by taking them.
int EndingSignal();  // 0 when none came
bool StopPending();
bool TakeStop();
bool TakeContinue();
bool TakeScreenChange();  // the size may differ, or the screen was away
bool BreakPending();
bool TakeBreak();
// Set whenever one of those the output or the console takes is recorded,
// cleared only by taking it: one look, without a call, where a listing asks
// for every line. One taken elsewhere leaves the mark, which costs the next
// look a needless round.
extern volatile std::sig_atomic_t SignalMark;

// Takes a flag a handler set: true when it was set, and it is clear now.
inline bool TakeFlag(volatile std::sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}
inline bool TakeSignalMark() { return TakeFlag(SignalMark); }

// Takes back the modes the program was in (raw, or the line mode of a
// terminal read as text), after a continue.
void EnterProgramModes();

// Stops the process with the terminal as it was found; returns once it runs
// again, with a continue recorded. Returns at once when an ending signal came
// meanwhile.
void StopProcess();

// Puts the terminal back and ends the process as signal would by default.
[[noreturn]] void EndBySignal(int signal);
