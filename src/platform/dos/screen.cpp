// The text screen: cells in video memory in the current colours, the
// hardware cursor and the bell through the BIOS.
//
// From the first clear on, the screen's rows are kept off-screen in a
// picture (picture_screen.h), characters only: after a clear every cell has
// the current colours, so the characters say all the screen holds. Video
// memory gets the rows that changed only where a person can look: at each
// ScreenShow, and at most once a timer tick while a long listing scrolls. A
// screen too large for the picture's buffer, or one that DOS writes to
// (echoing typed text), is written straight to video memory until the next
// clear.
#include "platform/Platform.h"
#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"
#include "platform/picture_screen.h"

namespace {

constexpr std::uint8_t Blank = ' ';
constexpr std::uint8_t ColourTextMode = 0x03;
constexpr std::uint8_t MonoTextMode = 0x07;

std::uint16_t Segment = 0xB800;
std::uint8_t Page;
std::uint8_t Attribute = 0x07;

// int 10h with AX, BX and DX, and CX = 0; returns BX in the high half and
// AX in the low.
// Some BIOSes lose BP, SI and DI on video calls: they are kept here. One
// call for every service, so that each use costs only its arguments.
[[gnu::noinline]] std::uint32_t BiosVideo(std::uint16_t ax, std::uint16_t bx = 0,
                                          std::uint16_t dx = 0) {
  std::uint32_t b = bx;
  asm volatile(
      "pushw %%bp\n\t"
      "xorw %%cx, %%cx\n\t"
      "int $0x10\n\t"
      "popw %%bp\n\t"
      "shll $16, %%ebx\n\t"
      "movw %%ax, %%bx"
      : "+b"(b), "+a"(ax), "+d"(dx)
      :
      : "memory", "cc", "cx", "si", "di");
  return b;
}

bool IsTextMode(std::uint8_t mode) {
  if (mode <= ColourTextMode || mode == MonoTextMode) return true;
  // Another mode: on a VGA the graphics controller tells (misc register,
  // bit 0 set in graphics modes); without one it is taken for graphics.
  if ((BiosVideo(0x1A00) & 0xFF) != 0x1A) return false;
  // The index register is put back as it was found.
  std::uint16_t misc;
  asm volatile(
      "movw $0x3CE, %%dx\n\t"
      "inb %%dx, %%al\n\t"
      "movb %%al, %%ah\n\t"
      "movb $6, %%al\n\t"
      "outb %%al, %%dx\n\t"
      "incw %%dx\n\t"
      "inb %%dx, %%al\n\t"
      "decw %%dx\n\t"
      "xchgb %%al, %%ah\n\t"
      "outb %%al, %%dx\n\t"
      "movb %%ah, %%al"
      : "=a"(misc)
      :
      : "dx");
  return (misc & 1) == 0;
}

// The size the BIOS gives the text mode is the picture's, taken at start-up:
// nothing changes the mode after that.
std::uint16_t Columns();
std::uint16_t Rows();

// The byte offset of a cell in the video segment.
std::uint16_t CellAt(int row, int column) {
  return static_cast<std::uint16_t>(dos::BiosWord(dos::BiosPageStart) +
                                    (row * Columns() + column) * 2);
}

std::uint16_t BlankCell() { return static_cast<std::uint16_t>(Attribute << 8 | Blank); }

// Puts count characters from bytes at offset, each a cell in the current
// colours. The bytes may be a node's, past the first 64 KiB: a 32-bit source.
void PutCells(std::uint16_t offset, const std::uint8_t* bytes, std::uint16_t count) {
  const std::uint8_t* from = bytes;
  std::uint16_t cell = static_cast<std::uint16_t>(Attribute << 8);
  asm volatile(
      "pushw %%es\n\t"
      "mov %[segment], %%es\n\t"
      "1:\n\t"
      "addr32 lodsb\n\t"
      "stosw\n\t"
      "loop 1b\n\t"
      "popw %%es"
      : "+S"(from), "+D"(offset), "+c"(count), "+a"(cell)
      : [segment] "r"(Segment), "m"(*bytes)
      : "memory");
}

// The picture's fixed buffer: an 80x25 screen, or one as small.
constexpr std::uint16_t PictureCapacity = 80 * 25;
constexpr std::uint16_t PictureMostRows = 32;
std::uint8_t PictureCells[PictureCapacity];
std::uint16_t PictureLengths[PictureMostRows];
ScreenPicture Picture;

std::uint16_t Columns() { return static_cast<std::uint16_t>(Picture.Columns); }
std::uint16_t Rows() { return static_cast<std::uint16_t>(Picture.Rows); }

// Fills count cells from offset with one character and attribute.
void Fill(std::uint16_t offset, std::uint16_t count, std::uint16_t cell) {
  asm volatile(
      "pushw %%es\n\t"
      "mov %[segment], %%es\n\t"
      "rep stosw\n\t"
      "popw %%es"
      : "+D"(offset), "+c"(count)
      : "a"(cell), [segment] "r"(Segment)
      : "memory");
}

// The machine's side of the picture's screen.
struct Video {
  static void ShowRows(int first, int last) {
    for (int row = first; row <= last; ++row) {
      std::uint16_t offset = CellAt(row, 0);
      auto length = static_cast<std::uint16_t>(PictureRowLength(Picture, row));
      if (length > 0) PutCells(offset, PictureRow(Picture, row), length);
      Fill(static_cast<std::uint16_t>(offset + length * 2),
           static_cast<std::uint16_t>(Columns() - length), BlankCell());
    }
  }

  static void PutDirect(int row, int column, const std::uint8_t* bytes, std::size_t count) {
    PutCells(CellAt(row, column), bytes, static_cast<std::uint16_t>(count));
  }

  static void BlankDirect(int row, int column, int count) {
    Fill(CellAt(row, column), static_cast<std::uint16_t>(count), BlankCell());
  }

  // The BIOS scrolls the whole page up a row (CX = 0: from its top left
  // corner), the new row blank in the current colours.
  static void ScrollUpDirect() {
    BiosVideo(0x0601, static_cast<std::uint16_t>(Attribute << 8),
              static_cast<std::uint16_t>((Rows() - 1) << 8 | (Columns() - 1)));
  }

  static void PlaceCursor(int row, int column) {
    BiosVideo(0x0200, static_cast<std::uint16_t>(Page << 8),
              static_cast<std::uint16_t>(row << 8 | column));
  }

  static std::uint32_t Clock() { return dos::BiosWord(dos::BiosTickCount); }
};

using Screen = PictureScreen<Video>;

}  // namespace

void StartScreen() {
  std::uint32_t state = BiosVideo(0x0F00);
  auto mode = static_cast<std::uint8_t>(state & 0x7F);
  Page = static_cast<std::uint8_t>(state >> 24);
  if (!IsTextMode(mode)) {
    BiosVideo(ColourTextMode);
    mode = ColourTextMode;
    Page = 0;
  }
  Segment = mode == MonoTextMode ? 0xB000 : 0xB800;
  int columns = dos::BiosWord(dos::BiosColumns);
  int rows = dos::BiosByte(dos::BiosRowsLessOne) + 1;
  if (columns == 0) columns = DefaultScreenSize.Columns;
  if (rows == 1) rows = DefaultScreenSize.Rows;
  // The colours of the cell under the cursor, with blinking off.
  Attribute = static_cast<std::uint8_t>(
      (BiosVideo(0x0800, static_cast<std::uint16_t>(Page << 8)) >> 8) & 0x7F);
  // Too large for the buffer: written straight to video memory.
  bool fits = rows <= PictureMostRows && rows * columns <= PictureCapacity;
  StartPicture(Picture, fits ? PictureCells : nullptr, PictureLengths, rows, columns);
}

ScreenFrame ScreenSync(int, int) { return {{Rows(), Columns()}, false, Picture.HandedOver}; }

// The BIOS teletype: CR and LF move the cursor as on a console, BEL rings,
// BS moves back; every other byte is its glyph, the cursor moved on.
static void Teletype(std::uint8_t byte) {
  BiosVideo(static_cast<std::uint16_t>(0x0E00 | byte), static_cast<std::uint16_t>(Page << 8));
}

void ScreenBell() { Teletype(Bell); }

// As DOS's own echo, where its cursor stands: CR and LF through the
// teletype, every other byte its glyph. The teletype would obey BEL and BS,
// so for those it moves on over a blank, wrapping and scrolling as for any
// glyph, and the glyph goes where the blank went (a row up when the blank
// was the screen's last cell and the screen scrolled).
void ScreenEcho(const std::uint8_t* bytes, std::size_t count) {
  for (const std::uint8_t* end = bytes + count; bytes < end; ++bytes) {
    if (*bytes != Bell && *bytes != Backspace) {
      Teletype(*bytes);
      continue;
    }
    std::uint16_t at = dos::BiosWord(static_cast<std::uint16_t>(dos::BiosCursors + Page * 2));
    std::uint16_t cell = CellAt(at >> 8, at & 0xFF);
    Teletype(Blank);
    if (at == ((Rows() - 1) << 8 | (Columns() - 1)))
      cell = static_cast<std::uint16_t>(cell - Columns() * 2);
    PutCells(cell, bytes, 1);
  }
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
