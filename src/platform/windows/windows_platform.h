// The Windows console behind the platform: what its screen, keyboard, files
// and start-up share. Every console call of the platform goes through the
// handles here, opened as CONOUT$ and CONIN$, so redirecting the standard
// handles changes neither.
#pragma once

#include <windows.h>

extern HANDLE ConsoleOut;
extern HANDLE ConsoleIn;
// Signalled by the break key, so that a wait for a key ends at once.
extern HANDLE BreakEvent;
// The input mode of the questions: no line editing, no echo; Ctrl-C and
// Ctrl-Break reach the break handler.
constexpr DWORD KeyboardMode = ENABLE_PROCESSED_INPUT;

bool BreakPending();

// A blocking read of a file or pipe that the break key may cut short.
void BeginBreakableRead();
void EndBreakableRead();

// Ends the run when the console is gone: nothing is left to show it on.
[[noreturn]] void ConsoleLost();

// The screen: a picture of the window's cells, written to the console in
// whole rows at the flushes.
// False when there is no room for the picture.
bool StartScreen();
void FlushScreen();
// The window may have moved or changed its size: look again at the next use.
void CheckWindow();
// The console wrote on its own (echoed typing): take its cells and cursor as
// they are, and never move its cursor back.
void ForgetScreen();
void RestoreScreen();

// The break key while text is typed at the console: ^C and a line end where
// the typing stands, then the break's end of the run.
[[noreturn]] void EndTypedTextWithBreak();
