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
// whole rows when it is shown.
// False when there is no room for the picture.
bool StartScreen();
// Shows what is not shown yet, as before a wait.
void ShowScreen();
// The window may have moved or changed its size: look again at the next sync.
void CheckWindow();
// The console writes on its own from now on (it echoes typed text), until
// the next clear: shown first, then written straight to the console, and
// its cursor never moved back.
void ScreenHandOver();
void RestoreScreen();

// Writes one line of the platform's own under what the run left, where the
// run ended (the core's cursor, or where the console's echo stands), the
// cursor after it.
void ShowNote(const char* text);
// Keeps the screen as it is until a key is pressed (or the break key).
void KeepUntilKey();
