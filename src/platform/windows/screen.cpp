// The screen: the console window's visible area, in the colours found at
// start. The platform keeps a picture of what the core drew
// (screen_picture.h) and writes the rows that changed to the console in one
// call at each show: before a wait (ScreenShow), before the bell, at the end,
// and every ShowEveryMs while a long listing scrolls. Each byte becomes its
// code page 437 glyph in UTF-16 in a cell of its own, so the console
// interprets none of them. Until the first clear, and while the console
// echoes typed text, the screen is written straight to the console.
#include "platform/Platform.h"
#include "platform/code_page_437.h"
#include "platform/screen_picture.h"
#include "platform/windows/windows_platform.h"

namespace {

constexpr std::uint32_t ShowEveryMs = 50;
// Older consoles refuse to move much more than 64 KiB of cells in one call.
constexpr int MaxTransferBytes = 48 * 1024;

ScreenPicture Picture;
CHAR_INFO* Transfer;  // Columns x TransferRows cells on their way to the console
int TransferRows;
SMALL_RECT Window{0, 0, static_cast<SHORT>(DefaultScreenSize.Columns - 1),
                  static_cast<SHORT>(DefaultScreenSize.Rows - 1)};
WORD Attribute = 0x07;
// The window may have been moved or resized: looked at in the next sync.
bool LookAtWindow = true;

CONSOLE_CURSOR_INFO OriginalCursor;
bool HaveCursor;

std::uint32_t Now() { return static_cast<std::uint32_t>(GetTickCount64()); }

COORD At(int row, int column) {
  return COORD{static_cast<SHORT>(Window.Left + column), static_cast<SHORT>(Window.Top + row)};
}

// count cells of bytes, each its glyph, into the transfer buffer from cell.
void Glyphs(CHAR_INFO* cell, const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    cell[i].Char.UnicodeChar = static_cast<WCHAR>(CodePage437[bytes[i]]);
    cell[i].Attributes = Attribute;
  }
}

// Writes screen rows first..last of the picture to the console, as many rows
// a call as the transfer buffer holds.
void WriteRows(int first, int last) {
  int columns = Picture.Columns;
  for (int row = first; row <= last;) {
    int count = last - row + 1 < TransferRows ? last - row + 1 : TransferRows;
    for (int k = 0; k < count; ++k) {
      CHAR_INFO* cells = Transfer + k * columns;
      int length = PictureRowLength(Picture, row + k);
      Glyphs(cells, PictureRow(Picture, row + k), length);
      for (int c = length; c < columns; ++c) {
        cells[c].Char.UnicodeChar = L' ';
        cells[c].Attributes = Attribute;
      }
    }
    COORD size{static_cast<SHORT>(columns), static_cast<SHORT>(count)};
    SMALL_RECT region{Window.Left, static_cast<SHORT>(Window.Top + row),
                      static_cast<SHORT>(Window.Left + columns - 1),
                      static_cast<SHORT>(Window.Top + row + count - 1)};
    if (!WriteConsoleOutputW(ConsoleOut, Transfer, size, COORD{0, 0}, &region)) return;
    row += count;
  }
}

// Shows the rows that changed.
void Show() {
  if (PictureChanged(Picture)) WriteRows(Picture.ChangedFirst, Picture.ChangedLast);
  MarkShown(Picture, Now());
}

// Storage for a picture of rows x columns and its transfer buffer, or none.
bool TakeStorage(ScreenPicture& picture, int rows, int columns) {
  SIZE_T cells = static_cast<SIZE_T>(rows) * static_cast<SIZE_T>(columns);
  int transferRows = MaxTransferBytes / (columns * static_cast<int>(sizeof(CHAR_INFO)));
  if (transferRows < 1) transferRows = 1;
  if (transferRows > rows) transferRows = rows;
  HANDLE heap = GetProcessHeap();
  void* bytes = HeapAlloc(heap, 0, cells);
  void* lengths = HeapAlloc(heap, 0, sizeof(std::uint16_t) * static_cast<SIZE_T>(rows));
  void* transfer = HeapAlloc(
      heap, 0,
      sizeof(CHAR_INFO) * static_cast<SIZE_T>(columns) * static_cast<SIZE_T>(transferRows));
  if (bytes == nullptr || lengths == nullptr || transfer == nullptr) {
    if (bytes != nullptr) HeapFree(heap, 0, bytes);
    if (lengths != nullptr) HeapFree(heap, 0, lengths);
    if (transfer != nullptr) HeapFree(heap, 0, transfer);
    return false;
  }
  StartPicture(picture, static_cast<std::uint8_t*>(bytes), static_cast<std::uint16_t*>(lengths),
               rows, columns);
  if (Transfer != nullptr) HeapFree(heap, 0, Transfer);
  Transfer = static_cast<CHAR_INFO*>(transfer);
  TransferRows = transferRows;
  return true;
}

void GiveBackStorage(ScreenPicture& picture) {
  HANDLE heap = GetProcessHeap();
  if (picture.Cells != nullptr) HeapFree(heap, 0, picture.Cells);
  if (picture.Lengths != nullptr) HeapFree(heap, 0, picture.Lengths);
}

// Takes the window's place and size from the console, the core's cursor on
// cursorRow. A window of another size takes the picture over by its rule;
// one that moved gets it drawn again. True when it was.
bool TakeWindow(int cursorRow) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(ConsoleOut, &info)) return false;
  const SMALL_RECT& now = info.srWindow;
  if (now.Left == Window.Left && now.Top == Window.Top && now.Right == Window.Right &&
      now.Bottom == Window.Bottom)
    return false;
  int rows = now.Bottom - now.Top + 1;
  int columns = now.Right - now.Left + 1;
  if (rows < 1 || columns < 1) return false;
  Window = now;
  if (rows != Picture.Rows || columns != Picture.Columns) {
    ScreenPicture next;
    // Without room the old window's size stays the screen's.
    if (!TakeStorage(next, rows, columns)) {
      Window.Right = static_cast<SHORT>(Window.Left + Picture.Columns - 1);
      Window.Bottom = static_cast<SHORT>(Window.Top + Picture.Rows - 1);
      return false;
    }
    CarryPicture(Picture, next, cursorRow);
    GiveBackStorage(Picture);
    Picture = next;
  } else if (Picture.Known) {
    MarkAllChanged(Picture);
  }
  return Picture.Known;
}

// Straight to the console, while there is no picture of it.
void PutDirect(int row, int column, const std::uint8_t* bytes, int count) {
  while (count > 0) {
    int part = count < Picture.Columns ? count : Picture.Columns;
    Glyphs(Transfer, bytes, part);
    SMALL_RECT region{
        static_cast<SHORT>(Window.Left + column), static_cast<SHORT>(Window.Top + row),
        static_cast<SHORT>(Window.Left + column + part - 1), static_cast<SHORT>(Window.Top + row)};
    WriteConsoleOutputW(ConsoleOut, Transfer, COORD{static_cast<SHORT>(part), 1}, COORD{0, 0},
                        &region);
    bytes += part;
    column += part;
    count -= part;
  }
}

void BlankDirect(int row, int column, int count) {
  DWORD done;
  FillConsoleOutputCharacterW(ConsoleOut, L' ', static_cast<DWORD>(count), At(row, column), &done);
  FillConsoleOutputAttribute(ConsoleOut, Attribute, static_cast<DWORD>(count), At(row, column),
                             &done);
}

}  // namespace

bool StartScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(ConsoleOut, &info)) {
    Attribute = static_cast<WORD>(info.wAttributes & 0xFF);
    const SMALL_RECT& now = info.srWindow;
    if (now.Bottom >= now.Top && now.Right >= now.Left) Window = now;
  }
  HaveCursor = GetConsoleCursorInfo(ConsoleOut, &OriginalCursor) != 0;
  if (HaveCursor && !OriginalCursor.bVisible) {
    CONSOLE_CURSOR_INFO shown = OriginalCursor;
    shown.bVisible = TRUE;
    SetConsoleCursorInfo(ConsoleOut, &shown);
  }
  LookAtWindow = false;
  return TakeStorage(Picture, Window.Bottom - Window.Top + 1, Window.Right - Window.Left + 1);
}

void ShowScreen() { Show(); }

void CheckWindow() { LookAtWindow = true; }

void ScreenHandOver() {
  Show();
  HandOverPicture(Picture);
}

void RestoreScreen() {
  if (HaveCursor) SetConsoleCursorInfo(ConsoleOut, &OriginalCursor);
}

ScreenFrame ScreenSync(int row, int) {
  bool redrawn = false;
  if (LookAtWindow) {
    LookAtWindow = false;
    redrawn = TakeWindow(row);
  }
  return {{Picture.Rows, Picture.Columns}, redrawn, Picture.HandedOver};
}

void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  if (Picture.Known) {
    PicturePut(Picture, row, column, bytes, count);
    MarkRowChanged(Picture, row);
  } else {
    PutDirect(row, column, bytes, static_cast<int>(count));
  }
}

void ScreenScrollUp() {
  if (Picture.Known) {
    PictureScrollUp(Picture);
    MarkAllChanged(Picture);
    if (PictureShowDue(Picture, Now(), ShowEveryMs)) Show();
    return;
  }
  SMALL_RECT below{Window.Left, static_cast<SHORT>(Window.Top + 1), Window.Right, Window.Bottom};
  CHAR_INFO blank;
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = Attribute;
  ScrollConsoleScreenBufferW(ConsoleOut, &below, &Window, At(0, 0), &blank);
  BlankDirect(Picture.Rows - 1, 0, Picture.Columns);
}

void ScreenClear() {
  ClearPicture(Picture);
  if (Picture.Known) MarkAllChanged(Picture);
}

void ScreenClearToEnd(int row, int column) {
  if (column >= Picture.Columns) return;
  if (Picture.Known) {
    PictureClearToEnd(Picture, row, column);
    MarkRowChanged(Picture, row);
  } else {
    BlankDirect(row, column, Picture.Columns - column);
  }
}

void ScreenBell() {
  Show();
  DWORD written;
  WriteConsoleW(ConsoleOut, L"\a", 1, &written, nullptr);
}

void ScreenShow(int row, int column) {
  Show();
  // While the console echoes, its cursor stays where the echo left it.
  if (!Picture.HandedOver) SetConsoleCursorPosition(ConsoleOut, At(row, column));
}

void ScreenEcho(const std::uint8_t* bytes, std::size_t count) {
  wchar_t text[64];
  while (count > 0) {
    std::size_t part = count < 64 ? count : 64;
    for (std::size_t i = 0; i < part; ++i)
      text[i] = bytes[i] == CarriageReturn || bytes[i] == LineFeed
                    ? static_cast<wchar_t>(bytes[i])
                    : static_cast<wchar_t>(CodePage437[bytes[i]]);
    DWORD written;
    WriteConsoleW(ConsoleOut, text, static_cast<DWORD>(part), &written, nullptr);
    bytes += part;
    count -= part;
  }
}

void ShowNote(const char* text) {
  Show();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(ConsoleOut, &info)) return;
  wchar_t line[128];
  DWORD length = 0;
  // On a row of its own.
  if (info.dwCursorPosition.X != info.srWindow.Left) {
    line[length++] = L'\r';
    line[length++] = L'\n';
  }
  for (const char* c = text; *c != '\0' && length < sizeof line / sizeof line[0]; ++c)
    line[length++] = static_cast<wchar_t>(*c);
  DWORD written;
  WriteConsoleW(ConsoleOut, line, length, &written, nullptr);
}
