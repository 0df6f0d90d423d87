// The screen on the terminal, behind the screen functions of Platform.h.
#pragma once

// Something other than the screen code writes on the terminal (its own line
// editing echoes what is typed): neither the cursor nor the picture of the
// screen is what was drawn, until the next clear.
void ScreenForget();
