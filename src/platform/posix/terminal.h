// The Linux terminal behind the platform: the controlling terminal opened as
// /dev/tty, its modes, and the signals that concern it.
//
// The signal handlers only record. What they recorded is taken by the one
// that acts on it, at its next call: the output takes the ending signals, the
// stop and the continue; the screen takes the change of size; the console
// takes the break. This file calls no other file of the platform.
#pragma once

#include "platform/Platform.h"

// The terminal's descriptor, for reads, writes and modes alike.
extern int TerminalFd;

// Raw mode for the questions; the terminal's own line editing while lines are
// typed at it as text (the standard input stream on a terminal).
void EnterRawMode();
void EnterLineMode(int fd);

// Puts the terminal back as it was found. Harmless to call again.
void RestoreTerminal();

// The terminal's size; 25 rows of 80 columns when it says nothing.
ScreenSize ReadTerminalSize();

// What the handlers recorded. An ending signal stays recorded; the others are
// cleared by taking them.
int EndingSignal();  // 0 when none came
bool TakeStop();
bool TakeContinue();
bool TakeScreenChange();  // the size may differ, or the screen was away
bool BreakPending();
bool TakeBreak();

// Takes back the modes the program was in (raw, or the line mode of a
// terminal read as text), after a continue.
void EnterProgramModes();

// Stops the process with the terminal as it was found; returns once it runs
// again, with a continue recorded.
void StopProcess();

// Puts the terminal back and ends the process as signal would by default.
[[noreturn]] void EndBySignal(int signal);
