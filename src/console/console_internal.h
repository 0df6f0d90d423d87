// What the console's own files share (the tests reach it too); the rest of
// the core uses console.h.
#pragma once

#include "console/console.h"

// Leaves a failure status for the caller to take.
void LeaveStatus(Status status);

// Erases the cell before the cursor and moves onto it.
void EraseBack();

// Before a wait: the break checked, then everything drawn shown and the
// visible cursor where the core has it.
void ShowCursorBeforeWait();

// Waits for one key with the cursor shown where the core has it.
int ReadKeyAtCursor();

// Once the break key has been pressed: writes ^C and a line end and ends the
// run with the break's exit code.
void CheckBreak();

// The keyboard's stream as a run starts: nothing read.
constexpr TextStream KeyboardAtStart{KeyboardHandle, nullptr, nullptr, nullptr, false};

// The line entry starts with no previous entry to recall.
void ForgetLastEntry();

// Keyboard line entry: reads one edited entry of at most MaxEntryLength
// characters into entry and appends CR LF. Returns the number of bytes stored.
std::size_t ReadEntry(std::uint8_t (&entry)[MaxEntryLength + 2]);
