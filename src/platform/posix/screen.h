// The screen on the terminal, behind the screen functions of Platform.h.
#pragma once

// Something other than the screen code wrote on the terminal (its own line
// editing echoed what was typed): the cursor is no longer where it was left.
void ScreenForgetCursor();
