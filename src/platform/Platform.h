// The seam between the core and a machine: the one contract of a port. Each
// target implements the free functions below in its own folder; the build
// links exactly one of them. A port is written from this file alone: what it
// builds and links, what it may take from beside this file, what the core
// calls, when it calls it, what each call REQUIRES of the core and ENSURES of
// the port, and what a platform may do inside each call.
//
// What a port builds. The core is the files of src/list, src/console and
// src/dialogue (CORE_SOURCES in the top CMakeLists.txt), the same on every
// machine. They are C++20, built with -fno-exceptions -fno-rtti, and include
// only <cstdint>, <cstddef>, <climits>, <type_traits>, <new>, this file and
// byte_scan.h beside it, so they also compile -ffreestanding: a port needs
// no C++ library. A port
// without a C library supplies the few C functions the compiler may call on
// its own, with the C library's meaning: memcpy, memmove, memset, memcmp,
// memchr and strlen (extern "C"). The core runs on one thread and throws
// nothing.
//
// What the core provides to a port:
//  - RunDialogue() (dialogue/dialogue.h), the whole run: it calls
//    PlatformStart first and never returns. The core's globals are all
//    constant-initialized: nothing of the core needs to run before it (a
//    port without a C runtime calls it straight from its entry);
//  - main, in src/dialogue/main.cpp, which only calls RunDialogue. A port may
//    link its own main instead (the Linux one reads its command line first),
//    which ends by calling RunDialogue;
//  - EndRunOnBreak() (below), for a read that nothing can cut short.
//
// What a port may take from beside this file, none of it about a machine:
//  - code_page_437.h: the glyph of every byte, and the way between a byte
//    and its character as text (a key, a file name);
//  - screen_picture.h: a picture of the screen for a port that shows later
//    what the core draws, or draws it again after a resize (rows kept as a
//    ring, change marks, what a resize keeps); the port owns its storage;
//  - byte_scan.h: a run of bytes looked at several bytes a step, in one of
//    two forms: sixteen bytes a step, unrolled, by default; two machine
//    words a step in a loop where the build defines LINELIST_SCAN_WORDS
//    (the DOS build, whose code must be small). The core's search for the
//    bytes it obeys takes it too, so a port's build defines it or not for
//    the core alike;
//  - exact_store.h (with exact_store.cpp): blocks of exactly the size asked,
//    packed in regions the port supplies, up front (StoreAddRegion) or when
//    the store asks (the port defines StoreRegionFromSystem). Built with
//    EXACT_STORE_SMALL_REGIONS where every region lies within 1 MiB (DOS):
//    4-byte free records, and no StoreRegionFromSystem.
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
//   of text): PlatformTakeBreak, then ScreenSync with the cursor; what ends
//   the run (^C, "Not enough memory") is written after ScreenSync alone;
//   before each wait (KeyRead, FileOpen): PlatformTakeBreak, ScreenSync,
//   then ScreenShow with the cursor; at the end ScreenSync and ScreenShow;
//   FileOpen, FileRead..., FileClose: nothing is drawn between them but the
//   end of the run (the break key, no memory);
//   PlatformExit, once, last: the core has called ScreenShow just before.
// The core never runs long without a call: a load makes one FileRead a
// block, a listing one ScreenSync a line. So a port whose machine takes its
// events only between the port's calls (a page, whose browser runs them
// while the module waits) lets them in there: in KeyRead and FileRead, and
// every now and then in ScreenScrollUp when it shows what is pending.
#pragma once

#include <cstddef>
#include <cstdint>

// Character codes. Every byte the core shows, writes or reads is a byte of
// code page 437, the PC's: shown, it is its glyph there (CodePage437 in
// code_page_437.h: 0x00 a blank, 0x01 a smiling face, 0x82 e acute, 0xC4 a
// box-drawing line), whatever the machine's own character set; a port turns
// it into its screen's form (UTF-8 or the locale's set on a terminal, UTF-16
// in a Windows console cell, the byte itself in PC video memory). As text (a
// key, a file name) its lower half is ASCII, controls included, and its
// upper half the table's characters (TextCharacterOf, TextByteOf).
//
// The bytes that mean something on both sides: the core obeys BEL, BS, CR
// and LF instead of showing them, and CR LF ends a line of text. The byte
// 0x1A (Ctrl-Z) is the end-of-text mark: a stream ends at the first one.
constexpr std::uint8_t Bell = 0x07;
constexpr std::uint8_t Backspace = 0x08;
constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t EndOfTextMark = 0x1A;

// The colours. A screen that has colours of its own (PC video memory, a
// Windows console) is drawn in the current colours: those of the screen when
// PlatformStart took them (on a PC the cell under the cursor, blinking off),
// never changed by the program. A screen without colours of its own (a
// terminal, a page) shows the terminal's or page's own: the port takes
// nothing at start and sends no colour.

// Start-up of the console, before anything else runs. Takes the current
// colours, prepares the keyboard, watches the break key. Draws nothing.
// REQUIRES: the first call of the run.
void PlatformStart();

// Ends the run: restores everything the platform changed, then exits. What
// was drawn is visible when the run has ended. A platform may also end the
// run itself, in any call, for what its machine says ends it (a signal that
// ends the process, a console that is gone), restoring everything as here.
// REQUIRES: the core called ScreenShow just before (with the core's cursor).
// ENSURES: does not return.
[[noreturn]] void PlatformExit(int code);

// True once the break key has been pressed; taking it clears it. Called by the
// core before each write and wait and after each FileRead; the core alone
// ends the run on a break (it shows ^C and a line end, then exits with
// BreakExitCode). May act on what the machine recorded meanwhile (a stop, a
// signal that ends the run). Cheap: a listing makes one for every line.
// The break key is the machine's own: Ctrl-C on a terminal, Ctrl-Break on a
// PC, both in a Windows console. It is never a key that KeyRead returns.
bool PlatformTakeBreak();
// The exit code of a run the break key ended.
constexpr int BreakExitCode = 255;

// Provided by the core, for the one case where the core cannot look at the
// break itself: a FileRead held in a read that nothing can cut short (a
// device's, such as a serial port named as the file). Ends the run exactly as
// the core's own look at the break does: ^C and a line end where the core's
// cursor is (through ScreenEcho while the frame says Echoed), ScreenShow,
// then PlatformExit(BreakExitCode), from the calling thread.
// REQUIRES: the break key was pressed while FileRead waits on such a read,
// and the read did not end within about a second; the thread that runs the
// core is held inside that FileRead and stays held for good; no other thread
// is in the core. The platform's screen calls and PlatformExit work from the
// calling thread. Called nowhere else.
// ENSURES: does not return.
[[noreturn]] void EndRunOnBreak();

// Screen. Rows and columns count from 0. "The screen" below is the size the
// last ScreenSync returned; the core's cursor is always on it.
struct ScreenSize {
  int Rows;
  int Columns;
};
// The size a platform takes when its machine says none.
constexpr ScreenSize DefaultScreenSize{25, 80};
// The largest size a platform may return: what a picture's row lengths and
// change marks hold (screen_picture.h).
constexpr ScreenSize LargestScreenSize{0x7FFF, 0xFFFF};

struct ScreenFrame {
  // ENSURES: 1 <= Rows <= LargestScreenSize.Rows, and the same for Columns.
  ScreenSize Size;
  // The platform has drawn its picture of the screen again, on a cleared
  // screen, now or at the next ScreenShow (after a resize, or after the
  // program was stopped and went on): the rows that ended at the cursor's
  // row stand from the top, as many as the new height holds, each cut at the
  // new width; the cursor keeps its row (less the rows that fell off the
  // top) and its column, cut to the width. The core then writes the row it
  // is on again from its start, at the new width. While the frame says
  // Echoed, the rows are those that end at the console's own cursor, which
  // keeps its row and column so; the core's cursor is only kept on the
  // screen.
  bool Redrawn;
  // The console's own line editing has written on the screen (FileOpen of a
  // console that echoes typed text), so the core's cursor is not the
  // console's, until the next ScreenClear: what the core has to say then
  // goes through ScreenEcho.
  bool Echoed;
};

// Called before each write and each wait with the core's cursor. The one call
// where the size may change: the platform takes a new size here, and may
// draw its picture again (Redrawn). Every later call until the next
// ScreenSync uses the size returned. Cheap: a listing makes one for every
// line.
// REQUIRES: 0 <= row < Rows and 0 <= column < Columns of the size the last
// ScreenSync returned; (0, 0) at the first call.
// ENSURES: the frame's size as ScreenFrame says. A size other than the last
// one comes only with a resize the machine reported.
ScreenFrame ScreenSync(int row, int column);

// Shows count glyphs at (row, column) onwards in the current colours. No byte
// is interpreted: BEL, BS, CR and LF are glyphs here too. A platform may keep
// them and show them at the next ScreenShow, or sooner; the bytes are the
// core's only during the call (a platform that shows them later copies them).
// REQUIRES: count >= 1; 0 <= row < Rows; 0 <= column and column + count <=
// Columns: they fit on the row.
void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count);
// Scrolls the whole screen up one row; the new bottom row is blank in the
// current colours. During a long listing a platform shows what is pending
// every now and then, so that the listing is seen going by.
void ScreenScrollUp();
// Blanks the whole screen in the current colours. The screen is the
// program's own again (see ScreenFrame::Echoed).
void ScreenClear();
// Blanks the row from column to its end, in the current colours.
// REQUIRES: 0 <= row < Rows; 0 <= column < Columns.
void ScreenClearToEnd(int row, int column);
// Sounds the bell (a port without one may flash, or do nothing).
void ScreenBell();
// Makes everything drawn so far visible and puts the visible cursor at (row,
// column), the core's cursor. Called before every wait (a key read; a file
// open, since a console echoes typed text there) and before the run ends.
// While the frame says Echoed, the cursor stays where the console's echo
// left it.
// REQUIRES: 0 <= row < Rows; 0 <= column < Columns.
void ScreenShow(int row, int column);
// Shows bytes where the console's own cursor stands, as its echo would, and
// visibly at once: CR and LF move the cursor as on that console, and every
// other byte, BEL and BS included, is its glyph. What the console has shown
// of the bytes itself is not shown again: each port keeps that for its
// console (a terminal's line editing shows the break key as ^C, and then
// the core's ^C is not written twice).
// REQUIRES: the last frame said Echoed.
void ScreenEcho(const std::uint8_t* bytes, std::size_t count);

// Keyboard. Waits for one key and returns its character code, or
// KeyNoCharacter for a key that has none.
//
// The code is that of the character typed in code page 437 (as text: see
// Character codes), so that the glyph the screen shows for it is the
// character the user typed: a port decodes what its machine delivers (a
// terminal's bytes in the locale's character set, a console's UTF-16, a
// page's key events) and maps it. A character that code page 437 does not
// have as text (the euro sign; the smiling face, whose byte is Ctrl-A) is a
// key without a character code, as are cursor, function and Alt keys.
//
// The codes the core acts on (line_entry.cpp): KeyEnter ends the entry;
// KeyBackspace or KeyCtrlS erases the last character; KeyEscape or KeyCtrlA
// erases the whole entry; KeyCtrlD and KeyCtrlF bring back the previous
// entry's next character and all of its rest. Codes from KeyFirstCharacter
// on are characters; every other code is ignored, Ctrl-Z included. A port
// delivers its machine's keys for them so: the Enter key (and keypad Enter)
// as CR, never LF; the Backspace key as BS whatever it sends (a terminal
// sends DEL, 0x7F, or BS: both are Backspace, so DEL is never a character);
// the Esc key as ESC, told apart from the start of a key's sequence by the
// port; Ctrl with a letter as 0x01 to 0x1A.
//
// Returns KeyNoCharacter at once, too, when the break key is pressed (the
// break is left for PlatformTakeBreak), and whenever the platform has
// something for the next ScreenSync to take: a new size, on every port whose
// screen can be resized, and a return from a stop. The core then syncs,
// shows and reads again. Never ends the run on a break.
// REQUIRES: ScreenShow just before, with the core's cursor.
// ENSURES: a code 0..255, or KeyNoCharacter.
constexpr int KeyNoCharacter = -1;
constexpr int KeyEnter = CarriageReturn;
constexpr int KeyBackspace = Backspace;
constexpr int KeyEscape = 0x1B;
constexpr int KeyCtrlA = 0x01;
constexpr int KeyCtrlD = 0x04;
constexpr int KeyCtrlF = 0x06;
constexpr int KeyCtrlS = 0x13;
constexpr int KeyFirstCharacter = 0x20;
int KeyRead();

// Files. A name is the bytes typed, code page 437 as text; FileOpen turns it
// into its system's form (the locale's encoding on Linux, UTF-16 through
// code page 437 on Windows and in a page, whose files are named so, the
// bytes as they are on DOS). One that the system would take for another
// name (a NUL in it, a form the system rewrites) or cannot hold (a
// character the locale's set has not) does not open. A handle is >= 0; a
// failed open returns -1. An empty name (length 0) opens the standard input
// stream.
//
// A console opened so (standard input, or a console device by its name) is
// read as typed text, with the console's own line editing and echo: from
// then on the frame says Echoed. Enter reaches the core as CR LF; the text
// ends at a line holding Ctrl-Z (the end-of-text mark, 0x1A) or where the
// console ends its input itself (Ctrl-D at the start of a line on a
// terminal: a count of 0).
// REQUIRES: length <= MaxNameLength (the core refuses a longer name itself);
// no other file open; ScreenShow just before, with the core's cursor.
// ENSURES: a handle >= 0, or -1.
constexpr std::size_t MaxNameLength = 79;
int FileOpen(const std::uint8_t* name, std::size_t length);
// Reads the next block of the file into the platform's own buffer and returns
// it; the bytes stay valid until the next FileRead or FileClose. A count of 0
// is the end, also after a read error, which ends the text. A read that waits
// (a pipe, a console) returns a count of 0 at once when the break key is
// pressed, with the break left for PlatformTakeBreak; it never ends the run,
// but for a read that nothing can cut short (a device's): then the platform
// calls EndRunOnBreak, on another thread, once the read has not ended
// within about a second.
// REQUIRES: handle from FileOpen and not closed.
// ENSURES: *count bytes at the result.
const std::uint8_t* FileRead(int handle, std::size_t* count);
// The console read as text is read as keys again.
// REQUIRES: handle from FileOpen and not closed.
void FileClose(int handle);

// Memory: blocks of exactly the size asked for, at any address (the core
// reads and writes a node's link as bytes), given back with that size.
// REQUIRES: size >= 1.
// ENSURES: a block of size bytes that overlaps no other live one, or nullptr
// when none is left.
void* MemoryObtain(std::size_t size);
// REQUIRES: block from MemoryObtain with this size, not given back before.
void MemoryGiveBack(void* block, std::size_t size);
