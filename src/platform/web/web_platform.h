// The web page's side of the seam: the calls the page answers (imports from
// its module "page", see linelist.js) and the one record the page writes in
// the module's memory, so that the listing's every line makes no call.
//
// The page runs the core on the browser's one thread. The calls marked as
// waiting let the browser's event loop run until they return (the page
// suspends the module there); nothing else in the module runs meanwhile, so
// the record changes only while one of them waits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"

#define PAGE_CALL(name) __attribute__((import_module("page"), import_name(#name)))

// The page reads and writes it by these offsets (linelist.js, PageState).
struct PageState {
  // The grid the window holds, written by the page whenever it changes; the
  // next ScreenSync takes it.
  std::int32_t Rows;
  std::int32_t Columns;
  // The break key was pressed: the page sets it, PlatformTakeBreak takes it.
  std::int32_t Break;
  // Written by the module at start: where the code page 437 glyphs are (256
  // UTF-16 characters), which the page shows for the bytes.
  const char16_t* Glyphs;
};
extern volatile PageState Page;

// A key from the page: the Unicode character typed (Enter, Backspace, Esc,
// Tab and Ctrl with a letter come as their ASCII control characters), or
// one of these.
constexpr int PageNoCharacter = -1;  // a key without a character
constexpr int PageWake = -2;         // no key: a new size, or the break key

extern "C" {
// Draws screen row row as the glyphs of count bytes, blank after them; the
// grid is the one last given.
void PageRow(int row, const std::uint8_t* bytes, int count) PAGE_CALL(row);
void PageGrid(int rows, int columns) PAGE_CALL(grid);
// Puts the visible cursor at (row, column); a row below 0 hides it.
void PageCursor(int row, int column) PAGE_CALL(cursor);
void PageBell() PAGE_CALL(bell);
// Milliseconds on the page's clock, which wraps.
std::uint32_t PageClock() PAGE_CALL(clock);
// Waits: the next key typed, or PageWake.
int PageKey() PAGE_CALL(key);
// Waits: lets the browser run what is due (events, drawing), then returns.
void PagePause() PAGE_CALL(pause);
// Waits: opens the file of the page's folder whose name is exactly these
// count UTF-16 characters and that can be read; its handle (> 0), or -1.
int PageOpen(const char16_t* name, int count) PAGE_CALL(open);
// Waits: reads up to size bytes of the file at its position into buffer;
// the count read, 0 at its end or after a read error.
int PageRead(int handle, std::uint8_t* buffer, int size) PAGE_CALL(read);
void PageClose(int handle) PAGE_CALL(close);
// Ends the run with the exit code: does not return.
[[noreturn]] void PageExit(int code) PAGE_CALL(exit);
}

// Between the port's files.

// The code page 437 byte of a character from PageKey, or KeyNoCharacter.
int KeyByte(int key);

// True when the page has a size that the screen has not taken yet.
bool SizeChanged();

// The console's own echo, for text typed as the standard input. It starts
// where the core's cursor was last shown, holds the screen until the next
// ScreenClear, and shows each byte but CR and LF as its glyph.
void StartEcho();
void Echo(const std::uint8_t* bytes, std::size_t count);
// Erases the cell before the echo cursor and moves onto it.
void EchoBack();
// Takes the page's new size, the echo cursor's rows carried; returns the
// rows that fell off the top.
int EchoResize();
int EchoRow();
int EchoColumn();
// Moves the echo cursor (cut to the width) and blanks its row from there.
void EchoTo(int row, int column);
// Shows what is pending, the cursor where the echo stands.
void ShowEcho();

// The console's line editing, for text typed as the standard input.
const std::uint8_t* ReadTypedText(std::size_t* count);
