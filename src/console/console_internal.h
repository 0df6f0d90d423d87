// What the console's own files share and nobody else calls.
#pragma once

#include "console/console.h"

// Leaves a failure status for the caller to take.
void LeaveStatus(Status status);

// Erases the cell before the cursor and moves onto it.
void EraseBack();

// Waits for one key with the cursor shown where the core has it.
int ReadKeyAtCursor();

// Once the break key has been pressed: writes ^C and a line end and ends the
// run with the break's exit code.
void CheckBreak();

// The line entry starts with no previous entry to recall.
void ForgetLastEntry();
