// The screen on the terminal, behind the screen functions of Platform.h.
#pragma once

// The terminal's own line editing writes on the screen (it echoes what is
// typed) from now on: neither the cursor nor the picture of the screen is
// what was drawn, until the next clear.
void ScreenHandOver();

// That line editing showed the break key as ^C where the typing stands.
void ScreenTerminalShowedBreak();
