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
// Ctrl-Break reach the break handler; a new size of the buffer comes as an
// event.
constexpr DWORD KeyboardMode = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;

bool BreakPending();

// A blocking read of a file or pipe that the break key may cut short.
void BeginBreakableRead();
void EndBreakableRead();

// Ends the run when the console is gone: nothing is left to show it on.
[[noreturn]] void ConsoleLost();

// The screen (screen.cpp; its drawing is picture_screen.h's). False when
// there is no room for the picture.
bool StartScreen();
// Shows what the core drew that is not shown yet.
void ShowScreen();
// Shows the screen the core drew, then writes straight to the console until
// the next clear: the console echoes typed text on it.
void HandOverScreen();
// The window moved or has another size since the screen last took it: true,
// and the next sync takes it.
bool WindowChanged();
// A key came: the window may have been moved or resized while it was
// awaited, and the next sync looks.
void LookAtWindowAgain();
void RestoreScreen();

// Writes one line of the platform's own under what the run left, where the
// run ended (the core's cursor, or where the console's echo stands), the
// cursor after it.
void ShowNote(const char* text);
