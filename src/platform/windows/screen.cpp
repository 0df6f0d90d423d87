// The screen: the console window's visible area, in the colours found at
// start. The platform keeps a picture of the window's cells (a ring of rows,
// so a scroll costs one row) and writes the rows that changed to the console
// in one call at each flush: before a key is read, before the console echoes
// typed text, before the bell, at the end, and every FlushMs while a long
// listing scrolls. Each byte becomes its code page 437 glyph in UTF-16 in a
// cell of its own, so the console interprets none of them.
#include "platform/Platform.h"
#include "platform/code_page_437.h"
#include "platform/windows/windows_platform.h"

namespace {

constexpr ULONGLONG FlushMs = 50;
// Older consoles refuse to move much more than 64 KiB of cells in one call.
constexpr int MaxTransferBytes = 48 * 1024;

CHAR_INFO* Cells;  // Rows x Columns; screen row r is ring row (Top + r) % Rows
int Capacity;      // cells allocated
int Rows = 25;
int Columns = 80;
int Top;
SMALL_RECT Window{0, 0, 79, 24};
WORD Attribute = 0x07;

int DirtyFirst;
int DirtyLast = -1;  // none while below DirtyFirst

bool CursorPending;
int CursorRow;
int CursorColumn;

enum class Sync { Current, CheckWindow, Reread } State = Sync::Reread;
ULONGLONG LastFlush;

CONSOLE_CURSOR_INFO OriginalCursor;
bool HaveCursor;

CHAR_INFO* RowCells(int row) { return Cells + ((Top + row) % Rows) * Columns; }

void MarkDirty(int first, int last) {
  if (DirtyLast < DirtyFirst) {
    DirtyFirst = first;
    DirtyLast = last;
    return;
  }
  if (first < DirtyFirst) DirtyFirst = first;
  if (last > DirtyLast) DirtyLast = last;
}

void Blank(CHAR_INFO* cell, int count) {
  for (int i = 0; i < count; ++i) {
    cell[i].Char.UnicodeChar = L' ';
    cell[i].Attributes = Attribute;
  }
}

// Moves screen rows first..last between the picture and the console. The
// ring may wrap, so it goes in pieces that are whole in both.
bool Transfer(bool write, int first, int last) {
  int perCall = MaxTransferBytes / (Columns * static_cast<int>(sizeof(CHAR_INFO)));
  if (perCall < 1) perCall = 1;
  for (int row = first; row <= last;) {
    int ring = (Top + row) % Rows;
    int count = last - row + 1;
    if (count > Rows - ring) count = Rows - ring;
    if (count > perCall) count = perCall;
    COORD size{static_cast<SHORT>(Columns), static_cast<SHORT>(count)};
    SMALL_RECT region{Window.Left, static_cast<SHORT>(Window.Top + row),
                      static_cast<SHORT>(Window.Left + Columns - 1),
                      static_cast<SHORT>(Window.Top + row + count - 1)};
    CHAR_INFO* from = Cells + ring * Columns;
    BOOL done = write ? WriteConsoleOutputW(ConsoleOut, from, size, COORD{0, 0}, &region)
                      : ReadConsoleOutputW(ConsoleOut, from, size, COORD{0, 0}, &region);
    if (!done) return false;
    row += count;
  }
  return true;
}

// Takes the window's place and size from the console, and its cells when it
// changed or when asked. False only when there is no room for the picture.
bool Resync(bool reread) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(ConsoleOut, &info)) return Cells != nullptr;
  const SMALL_RECT& now = info.srWindow;
  bool moved = now.Left != Window.Left || now.Top != Window.Top || now.Right != Window.Right ||
               now.Bottom != Window.Bottom;
  if (!moved && !reread && Cells != nullptr) return true;
  int rows = now.Bottom - now.Top + 1;
  int columns = now.Right - now.Left + 1;
  if (rows < 1 || columns < 1) return Cells != nullptr;
  if (rows * columns > Capacity) {
    void* more =
        HeapAlloc(GetProcessHeap(), 0,
                  sizeof(CHAR_INFO) * static_cast<SIZE_T>(rows) * static_cast<SIZE_T>(columns));
    // Without room the old window stays the screen.
    if (more == nullptr) return Cells != nullptr;
    if (Cells != nullptr) HeapFree(GetProcessHeap(), 0, Cells);
    Cells = static_cast<CHAR_INFO*>(more);
    Capacity = rows * columns;
  }
  Window = now;
  Rows = rows;
  Columns = columns;
  Top = 0;
  if (!Transfer(false, 0, Rows - 1))
    for (int row = 0; row < Rows; ++row) Blank(RowCells(row), Columns);
  DirtyLast = -1;
  return true;
}

}  // namespace

bool StartScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(ConsoleOut, &info))
    Attribute = static_cast<WORD>(info.wAttributes & 0xFF);
  HaveCursor = GetConsoleCursorInfo(ConsoleOut, &OriginalCursor) != 0;
  if (HaveCursor && !OriginalCursor.bVisible) {
    CONSOLE_CURSOR_INFO shown = OriginalCursor;
    shown.bVisible = TRUE;
    SetConsoleCursorInfo(ConsoleOut, &shown);
  }
  Window = SMALL_RECT{-1, -1, -1, -1};
  State = Sync::Current;
  LastFlush = GetTickCount64();
  return Resync(true);
}

void FlushScreen() {
  if (State == Sync::Reread) return;  // nothing of ours is unwritten
  if (DirtyLast >= DirtyFirst) Transfer(true, DirtyFirst, DirtyLast);
  DirtyLast = -1;
  if (CursorPending) {
    SetConsoleCursorPosition(ConsoleOut, COORD{static_cast<SHORT>(Window.Left + CursorColumn),
                                               static_cast<SHORT>(Window.Top + CursorRow)});
    CursorPending = false;
  }
  LastFlush = GetTickCount64();
}

void CheckWindow() {
  if (State == Sync::Current) State = Sync::CheckWindow;
}

void ForgetScreen() {
  State = Sync::Reread;
  DirtyLast = -1;
  CursorPending = false;
}

void RestoreScreen() {
  if (HaveCursor) SetConsoleCursorInfo(ConsoleOut, &OriginalCursor);
}

ScreenSize ScreenGetSize() {
  if (State != Sync::Current) {
    Resync(State == Sync::Reread);
    State = Sync::Current;
  }
  return {Rows, Columns};
}

void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  CHAR_INFO* cell = RowCells(row) + column;
  for (std::size_t i = 0; i < count; ++i) {
    cell[i].Char.UnicodeChar = static_cast<WCHAR>(CodePage437[bytes[i]]);
    cell[i].Attributes = Attribute;
  }
  MarkDirty(row, row);
}

void ScreenScrollUp() {
  Top = (Top + 1) % Rows;
  Blank(RowCells(Rows - 1), Columns);
  MarkDirty(0, Rows - 1);
  if (GetTickCount64() - LastFlush >= FlushMs) FlushScreen();
}

void ScreenClear() {
  Top = 0;
  Blank(Cells, Rows * Columns);
  MarkDirty(0, Rows - 1);
}

void ScreenClearToEnd(int row, int column) {
  if (column >= Columns) return;
  Blank(RowCells(row) + column, Columns - column);
  MarkDirty(row, row);
}

void ScreenBell() {
  FlushScreen();
  DWORD written;
  WriteConsoleW(ConsoleOut, L"\a", 1, &written, nullptr);
}

void ScreenPlaceCursor(int row, int column) {
  CursorPending = true;
  CursorRow = row;
  CursorColumn = column;
}
