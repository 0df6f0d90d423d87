// The console: the screen rules every platform shares, the keyboard line
// entry, and the text-input streams with their line rules.
//
// Output bytes, one rule each: BEL rings and does not move; BS moves one
// column left unless in column 1; CR goes to column 1; LF goes one row down;
// every other byte is shown as its glyph and moves one column right, and past
// the last column the cursor goes to column 1 of the next row. A move below
// the last row scrolls the screen up one row.
//
// Input lines end at CR, with one LF directly after it belonging to the line
// end; an LF anywhere else is an ordinary byte. The byte 0x1A, or the physical
// end of a stream, is the end-of-text mark; no read consumes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list/line_text.h"
#include "platform/Platform.h"

// Start-up: takes the console from the platform. Nothing is cleared.
void StartConsole();

// Ends the run with the cursor where the core last left it.
[[noreturn]] void EndRun(int code);

// Ends the run when memory for a node cannot be had.
[[noreturn]] void FailNotEnoughMemory();

void ClearScreen();
void ClearToEndOfLine();
// Text written on a row after a line end or a clear stays valid until the
// next line end or clear: a screen drawn again at another size writes it
// again from there.
void WriteText(const std::uint8_t* bytes, std::size_t length);
void WriteText(const LineText& text);
template <std::size_t N>
void WriteText(const char (&literal)[N]) {
  WriteText(reinterpret_cast<const std::uint8_t*>(literal), N - 1);
}
void WriteLineEnd();
// WriteText and then WriteLineEnd, with one look at the screen's size for
// both: a listing's every line.
void WriteLine(const std::uint8_t* bytes, std::size_t length);

struct CursorPosition {
  int Row;
  int Column;
};
CursorPosition CursorAt();

// A failure is left as a status that the caller takes, which clears it.
enum class Status { Ok, OpenFailed, BadNumber };
Status TakeStatus();

// A text-input stream: the keyboard's line entry, or an opened file.
struct TextStream {
  int Handle;                // KeyboardHandle, or the platform's file handle
  const std::uint8_t* Next;  // unread bytes of the current block
  const std::uint8_t* End;
  const std::uint8_t* Mark;  // the block's first end-of-text mark at or after Next, or End
  bool Ended;                // no bytes left: the end-of-text mark from now on
};
constexpr int KeyboardHandle = -2;
extern TextStream Keyboard;

// Opens a file for reading; an empty name opens the standard input stream.
// A name longer than MaxNameLength bytes is not found. Failure:
// Status::OpenFailed.
void OpenTextFile(TextStream& stream, const LineText& name);
void CloseTextFile(TextStream& stream);

bool AtEndOfText(TextStream& stream);

// Reads one line of at most 255 bytes; the rest of a longer line and the line
// end are passed over.
void ReadTextLine(TextStream& stream, LineText& line);

// Reads one number token; 0 at the end of the text. A token that is not a
// number gives 0 and Status::BadNumber. The rest of the token's line is
// dropped either way.
std::int32_t ReadNumber(TextStream& stream);

// The keyboard's line entry takes at most this many characters.
constexpr std::size_t MaxEntryLength = 126;
