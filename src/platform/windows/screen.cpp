// The screen: the console window's visible area, wherever the console's
// buffer has scrolled it, in the colours found at start. The picture
// (picture_screen.h) goes to the console a row range at a time: before a
// wait, before the bell, at the end, and every ShowEveryMs while a long
// listing scrolls. Each byte becomes its code page 437 glyph in UTF-16 in
// a cell of its own, so the console interprets none of them.
//
// The window moves and changes its size behind the program's back: the
// console's echo of typed text scrolls it down the buffer, and a person
// drags its border or its scroll bar. It is looked at again at the sync
// after a key, the console's news of a new size or a show (once every
// ShowEveryMs of a long listing), and at every sync while the console
// echoes; a new size
// takes the picture over by its rule (CarryPicture), a new place draws it
// there whole.
#include "platform/Platform.h"
#include "platform/code_page_437.h"
#include "platform/picture_screen.h"
#include "platform/windows/windows_platform.h"

namespace {

constexpr DWORD ShowEveryMs = 50;
// Older consoles refuse to move much more than 64 KiB of cells in one call.
constexpr int MaxTransferBytes = 48 * 1024;

CHAR_INFO* Transfer;  // Columns x TransferRows cells on their way to the console
int TransferRows;
SMALL_RECT Window{0, 0, static_cast<SHORT>(DefaultScreenSize.Columns - 1),
                  static_cast<SHORT>(DefaultScreenSize.Rows - 1)};
WORD Attribute = 0x07;
// Told to look at the window at the next sync: a key came, the news of a
// new size, or the picture was shown (so a long listing looks once a show).
bool LookAtWindow;

CONSOLE_CURSOR_INFO OriginalCursor;
bool HaveCursor;

ScreenPicture Picture;

// One tick every ShowEveryMs.
std::uint32_t ShowTick() { return static_cast<std::uint32_t>(GetTickCount64() / ShowEveryMs); }

COORD At(int row, int column) {
  return COORD{static_cast<SHORT>(Window.Left + column), static_cast<SHORT>(Window.Top + row)};
}

bool SameWindow(const SMALL_RECT& a, const SMALL_RECT& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// count cells of bytes, each its glyph, into the transfer buffer from cell.
void Glyphs(CHAR_INFO* cell, const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    cell[i].Char.UnicodeChar = static_cast<WCHAR>(CodePage437[bytes[i]]);
    cell[i].Attributes = Attribute;
  }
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
  HeapFree(heap, 0, picture.Cells);
  HeapFree(heap, 0, picture.Lengths);
}

// Takes the window's place and size from the console, the core's cursor on
// cursorRow. A window of another size takes the picture over by its rule;
// one that moved gets it drawn again. True when it was.
bool TakeWindow(int cursorRow) {
  LookAtWindow = false;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(ConsoleOut, &info)) return false;
  const SMALL_RECT& now = info.srWindow;
  if (SameWindow(now, Window)) return false;
  int rows = now.Bottom - now.Top + 1;
  int columns = now.Right - now.Left + 1;
  if (rows < 1 || columns < 1) return false;
  if (rows != Picture.Rows || columns != Picture.Columns) {
    ScreenPicture next;
    // Without room the old window's size stays the screen's, where it stands.
    if (!TakeStorage(next, rows, columns)) return false;
    CarryPicture(Picture, next, cursorRow);
    GiveBackStorage(Picture);
    Picture = next;
  } else if (Picture.Known) {
    MarkAllChanged(Picture);
  }
  Window = now;
  return Picture.Known;
}

// The machine's side of the picture's screen.
struct Console {
  static void ShowRows(int first, int last) {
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
    LookAtWindow = true;
  }

  static void PutDirect(int row, int column, const std::uint8_t* bytes, std::size_t count) {
    auto part = static_cast<int>(count);
    Glyphs(Transfer, bytes, part);
    SMALL_RECT region{
        static_cast<SHORT>(Window.Left + column), static_cast<SHORT>(Window.Top + row),
        static_cast<SHORT>(Window.Left + column + part - 1), static_cast<SHORT>(Window.Top + row)};
    WriteConsoleOutputW(ConsoleOut, Transfer, COORD{static_cast<SHORT>(part), 1}, COORD{0, 0},
                        &region);
  }

  static void BlankDirect(int row, int column, int count) {
    // Row by row: the buffer's rows may be wider than the window's.
    for (; count > 0; ++row, column = 0) {
      int part = Picture.Columns - column < count ? Picture.Columns - column : count;
      DWORD done;
      FillConsoleOutputCharacterW(ConsoleOut, L' ', static_cast<DWORD>(part), At(row, column),
                                  &done);
      FillConsoleOutputAttribute(ConsoleOut, Attribute, static_cast<DWORD>(part), At(row, column),
                                 &done);
      count -= part;
    }
  }

  static void ScrollUpDirect() {
    SMALL_RECT below{Window.Left, static_cast<SHORT>(Window.Top + 1), Window.Right, Window.Bottom};
    CHAR_INFO blank;
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = Attribute;
    ScrollConsoleScreenBufferW(ConsoleOut, &below, &Window, At(0, 0), &blank);
    BlankDirect(Picture.Rows - 1, 0, Picture.Columns);
  }

  static void PlaceCursor(int row, int column) {
    SetConsoleCursorPosition(ConsoleOut, At(row, column));
  }

  static std::uint32_t Clock() { return ShowTick(); }
};

using Screen = PictureScreen<Console>;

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
  return TakeStorage(Picture, Window.Bottom - Window.Top + 1, Window.Right - Window.Left + 1);
}

bool WindowChanged() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(ConsoleOut, &info) || SameWindow(info.srWindow, Window))
    return false;
  LookAtWindow = true;
  return true;
}

void LookAtWindowAgain() { LookAtWindow = true; }

void RestoreScreen() {
  if (HaveCursor) SetConsoleCursorInfo(ConsoleOut, &OriginalCursor);
}

ScreenFrame ScreenSync(int row, int) {
  bool redrawn = false;
  if (LookAtWindow || Picture.HandedOver) redrawn = TakeWindow(row);
  return {{Picture.Rows, Picture.Columns}, redrawn, Picture.HandedOver};
}

void ScreenBell() {
  ShowScreen();
  DWORD written;
  WriteConsoleW(ConsoleOut, L"\a", 1, &written, nullptr);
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
  ShowScreen();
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

void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  Screen::Put(Picture, row, column, bytes, count);
}

void ScreenScrollUp() { Screen::ScrollUp(Picture); }

void ScreenClear() { Screen::Clear(Picture); }

void ScreenClearToEnd(int row, int column) { Screen::ClearToEnd(Picture, row, column); }

void ScreenShow(int row, int column) { Screen::ShowAt(Picture, row, column); }

void ShowScreen() { Screen::Show(Picture); }

void HandOverScreen() { Screen::HandOver(Picture); }
