// The seam between the core and a machine. Each target implements these free
// functions in its own folder; the build links exactly one of them.
//
// The core owns the cursor and every screen rule (wrap, scroll, BS, CR, LF);
// a platform only renders what it is told, at the cells it is told.
#pragma once

#include <cstddef>
#include <cstdint>

// Start-up of the console, before anything else runs. Takes the current
// colours, prepares the keyboard, watches the break key.
void PlatformStart();

// Ends the run: restores everything the platform changed, then exits.
[[noreturn]] void PlatformExit(int code);

// True once the break key has been pressed; taking it clears it.
bool PlatformTakeBreak();
// The exit code of a run the break key ended.
constexpr int BreakExitCode = 255;

// Screen. Rows and columns count from 0. The size may change between calls.
struct ScreenSize {
  int Rows;
  int Columns;
};
ScreenSize ScreenGetSize();

// Shows count glyphs at (row, column) onwards in the current colours; they
// fit on the row (column + count <= Columns). No byte is interpreted.
void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count);
// Scrolls the whole screen up one row; the new bottom row is blank.
void ScreenScrollUp();
// Blanks the whole screen.
void ScreenClear();
// Blanks the row from column to its end.
void ScreenClearToEnd(int row, int column);
// Sounds the bell.
void ScreenBell();
// Puts the visible cursor at (row, column); done before every key read,
// before standard input is opened (a console echoes there) and before the
// run ends.
void ScreenPlaceCursor(int row, int column);

// Keyboard. Returns a character code 0..255, or KeyNoCharacter for a key that
// has none (cursor and function keys) and when the wait was interrupted.
constexpr int KeyNoCharacter = -1;
int KeyRead();

// Files. A handle is >= 0; a failed open returns -1. An empty name (length 0)
// opens the standard input stream.
int FileOpen(const std::uint8_t* name, std::size_t length);
// Reads the next block of the file into the platform's own buffer and returns
// it; the bytes stay valid until the next FileRead or FileClose. A count of 0
// is the end, also after a read error, which ends the text.
const std::uint8_t* FileRead(int handle, std::size_t* count);
void FileClose(int handle);

// Memory: blocks of exactly the size asked for, given back with that size.
// Returns nullptr when none is left.
void* MemoryObtain(std::size_t size);
void MemoryGiveBack(void* block, std::size_t size);
