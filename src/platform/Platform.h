// The seam between the core and a machine. Each target implements these free
// functions in its own folder; the build links exactly one of them. A port is
// written from this file alone: what the core calls, when it calls it, and
// what a platform may do inside each call.
//
// The core owns the cursor and every screen rule (wrap, scroll, BS, CR, LF);
// a platform only renders what it is told, at the cells it is told. The core
// hands the platform its cursor where the platform needs it (ScreenSync,
// ScreenShow); a platform keeps no copy of it and infers nothing from the
// order of the calls.
//
// The order of a run:
//   PlatformStart, once, first;
//   before each write (one ScreenPut, ScreenScrollUp, ScreenClear,
//   ScreenClearToEnd or ScreenBell, or the run of them that writes one piece
//   of text): ScreenSync with the cursor;
//   before each wait (KeyRead, FileOpen) and at the end: ScreenSync, then
//   ScreenShow with the cursor;
//   FileOpen, FileRead..., FileClose: nothing is drawn between them but the
//   end of the run (the break key, no memory);
//   PlatformExit, once, last: the core has called ScreenShow just before.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes that mean something on both sides: the core obeys BEL, BS, CR and
// LF instead of showing them, and CR LF ends a line of text.
constexpr std::uint8_t Bell = 0x07;
constexpr std::uint8_t Backspace = 0x08;
constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::uint8_t CarriageReturn = 0x0D;

// Start-up of the console, before anything else runs. Takes the current
// colours, prepares the keyboard, watches the break key. Draws nothing.
void PlatformStart();

// Ends the run: restores everything the platform changed, then exits. What
// was drawn is visible when the run has ended. A platform may also end the
// run itself, in any call, for what its machine says ends it (a signal that
// ends the process, a console that is gone), restoring everything as here.
[[noreturn]] void PlatformExit(int code);

// True once the break key has been pressed; taking it clears it. Called by the
// core before each write and wait and after each FileRead; the core alone
// ends the run on a break (it shows ^C and a line end, then exits with
// BreakExitCode). May act on what the machine recorded meanwhile (a stop, a
// signal that ends the run).
bool PlatformTakeBreak();
// The exit code of a run the break key ended.
constexpr int BreakExitCode = 255;

// Screen. Rows and columns count from 0.
struct ScreenSize {
  int Rows;
  int Columns;
};
// The size a platform takes when its machine says none.
constexpr ScreenSize DefaultScreenSize{25, 80};

struct ScreenFrame {
  ScreenSize Size;
  // The platform has drawn its picture of the screen again, on a cleared
  // screen, now or at the next ScreenShow (after a resize, or after the
  // program was stopped and went on): the rows that ended at the cursor's
  // row stand from the top, as many as the new height holds, each cut at the
  // new width; the cursor keeps its row (less the rows that fell off the
  // top) and its column, cut to the width. The core then writes the row it
  // is on again from its start, at the new width.
  bool Redrawn;
  // The console's own line editing has written on the screen (FileOpen of a
  // console that echoes typed text), so the core's cursor is not the
  // console's, until the next ScreenClear: what the core has to say then
  // goes through ScreenEcho.
  bool Echoed;
};

// Called before each write and each wait with the core's cursor, which is on
// the screen of the last size returned. The one call where the size may
// change: the platform takes a new size here, and may draw its picture again
// (Redrawn). Every later call until the next ScreenSync uses the size
// returned. Cheap: a listing makes one for every line.
ScreenFrame ScreenSync(int row, int column);

// Shows count glyphs at (row, column) onwards in the current colours; they
// fit on the row (column + count <= Columns). No byte is interpreted. A
// platform may keep them and show them at the next ScreenShow, or sooner.
void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count);
// Scrolls the whole screen up one row; the new bottom row is blank. During a
// long listing a platform shows what is pending every now and then, so that
// the listing is seen going by.
void ScreenScrollUp();
// Blanks the whole screen. The screen is the program's own again (see
// ScreenFrame::Echoed).
void ScreenClear();
// Blanks the row from column to its end.
void ScreenClearToEnd(int row, int column);
// Sounds the bell.
void ScreenBell();
// Makes everything drawn so far visible and puts the visible cursor at (row,
// column), the core's cursor. Called before every wait (a key read; a file
// open, since a console echoes typed text there) and before the run ends.
// While the frame says Echoed, the cursor stays where the console's echo
// left it.
void ScreenShow(int row, int column);
// Only while the frame says Echoed: shows bytes where the console's own
// cursor stands, as its echo would (CR and LF move the cursor, every other
// byte is its glyph), and visibly at once. What the console showed of them
// itself is not shown again (a terminal shows the break key as ^C).
void ScreenEcho(const std::uint8_t* bytes, std::size_t count);

// Keyboard. Waits for one key and returns its character code 0..255, or
// KeyNoCharacter for a key that has none (cursor and function keys). Returns
// KeyNoCharacter at once, too, when the break key is pressed (the break is
// left for PlatformTakeBreak) and whenever the platform has something for
// the next ScreenSync to take (a new size, a return from a stop): the core
// then syncs, shows and reads again. Never ends the run on a break.
constexpr int KeyNoCharacter = -1;
int KeyRead();

// Files. A name is at most MaxNameLength bytes, as typed; the core refuses a
// longer one itself. One that the system would take for another name (a NUL
// in it, a form the system rewrites) does not open. A handle is >= 0; a
// failed open returns -1. One file is open at a time. An empty name (length
// 0) opens the standard input stream. A console opened so (standard input,
// or a console device by its name) is read as typed text, with the
// console's own line editing and echo: from then on the frame says Echoed.
constexpr std::size_t MaxNameLength = 79;
int FileOpen(const std::uint8_t* name, std::size_t length);
// Reads the next block of the file into the platform's own buffer and returns
// it; the bytes stay valid until the next FileRead or FileClose. A count of 0
// is the end, also after a read error, which ends the text. A read that waits
// (a pipe, a console) returns a count of 0 at once when the break key is
// pressed, with the break left for PlatformTakeBreak; it never ends the run,
// but for a read that nothing can cut short (a device's): then the platform
// ends the run itself after about a second, as the core would end it (^C and
// a line end where the cursor was shown, BreakExitCode).
const std::uint8_t* FileRead(int handle, std::size_t* count);
// The console read as text is read as keys again.
void FileClose(int handle);

// Memory: blocks of exactly the size asked for, given back with that size.
// Returns nullptr when none is left.
void* MemoryObtain(std::size_t size);
void MemoryGiveBack(void* block, std::size_t size);
