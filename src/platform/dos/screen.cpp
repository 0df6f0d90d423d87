// The text screen: cells in video memory in the current colours, the
// hardware cursor and the bell through the BIOS.
//
// From the first clear on, the screen's rows are kept off-screen in a
// picture (screen_picture.h), characters only: after a clear every cell has
// the current colours, so the characters say all the screen holds. Video
// memory gets the rows that changed only where a person can look: at each
// ScreenShow, and at most once a timer tick while a long listing scrolls. A
// screen too large for the picture's buffer, or one that DOS writes to
// (echoing typed text), is written straight to video memory until the next
// clear.
#include "platform/Platform.h"
#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"
#include "platform/screen_picture.h"

namespace {

constexpr std::uint8_t Blank = ' ';
constexpr std::uint8_t ColourTextMode = 0x03;
constexpr std::uint8_t MonoTextMode = 0x07;

std::uint16_t Segment = 0xB800;
std::uint8_t Page;
std::uint8_t Attribute = 0x07;

bool IsTextMode(std::uint8_t mode) {
  if (mode <= ColourTextMode || mode == MonoTextMode) return true;
  // Another mode: on a VGA the graphics controller tells (misc register,
  // bit 0 set in graphics modes); without one it is taken for graphics.
  dos::Registers r{0x1A00, 0, 0, 0, false};
  dos::CallVideo(r);
  if ((r.Ax & 0xFF) != 0x1A) return false;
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
ScreenPicture Picture{PictureCells,
                      PictureLengths,
                      DefaultScreenSize.Rows,
                      DefaultScreenSize.Columns,
                      0,
                      false,
                      false,
                      NoneChanged,
                      -1,
                      0};

std::uint16_t Columns() { return static_cast<std::uint16_t>(Picture.Columns); }
std::uint16_t Rows() { return static_cast<std::uint16_t>(Picture.Rows); }

std::uint16_t Tick() { return dos::BiosWord(dos::BiosTickCount); }

void Fill(std::uint16_t offset, std::uint16_t count, std::uint16_t cell);

// Copies the rows that changed from the picture to video memory.
void Show() {
  for (int row = Picture.ChangedFirst; row <= Picture.ChangedLast; ++row) {
    std::uint16_t offset = CellAt(row, 0);
    auto length = static_cast<std::uint16_t>(PictureRowLength(Picture, row));
    if (length > 0) PutCells(offset, PictureRow(Picture, row), length);
    Fill(static_cast<std::uint16_t>(offset + length * 2),
         static_cast<std::uint16_t>(Columns() - length), BlankCell());
  }
  MarkShown(Picture, Tick());
}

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

}  // namespace

void StartScreen() {
  dos::Registers r{0x0F00, 0, 0, 0, false};
  dos::CallVideo(r);
  std::uint8_t mode = static_cast<std::uint8_t>(r.Ax & 0x7F);
  Page = static_cast<std::uint8_t>(r.Bx >> 8);
  if (!IsTextMode(mode)) {
    r = {ColourTextMode, 0, 0, 0, false};
    dos::CallVideo(r);
    mode = ColourTextMode;
    Page = 0;
  }
  Segment = mode == MonoTextMode ? 0xB000 : 0xB800;
  std::uint16_t columns = dos::BiosWord(dos::BiosColumns);
  std::uint8_t rows = dos::BiosByte(dos::BiosRowsLessOne);
  if (columns != 0) Picture.Columns = columns;
  if (rows != 0) Picture.Rows = rows + 1;
  // The colours of the cell under the cursor, with blinking off.
  r = {0x0800, static_cast<std::uint16_t>(Page << 8), 0, 0, false};
  dos::CallVideo(r);
  Attribute = static_cast<std::uint8_t>((r.Ax >> 8) & 0x7F);
  // Too large for the buffer: written straight to video memory.
  if (Picture.Rows > PictureMostRows || Picture.Rows * Picture.Columns > PictureCapacity)
    Picture.Cells = nullptr;
}

ScreenFrame ScreenSync(int, int) { return {{Rows(), Columns()}, false, Picture.HandedOver}; }

void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  if (Picture.Known) {
    PicturePut(Picture, row, column, bytes, count);
    MarkRowChanged(Picture, row);
    return;
  }
  PutCells(CellAt(row, column), bytes, static_cast<std::uint16_t>(count));
}

void ScreenScrollUp() {
  if (Picture.Known) {
    PictureScrollUp(Picture);
    MarkAllChanged(Picture);
    if (PictureShowDue(Picture, Tick(), 1)) Show();
    return;
  }
  std::uint16_t columns = Columns();
  std::uint16_t rows = Rows();
  std::uint16_t to = CellAt(0, 0);
  std::uint16_t from = static_cast<std::uint16_t>(to + columns * 2);
  std::uint16_t count = static_cast<std::uint16_t>((rows - 1) * columns);
  // Upwards, so a forward copy never overwrites what it has still to read.
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "mov %[segment], %%ds\n\t"
      "mov %[segment], %%es\n\t"
      "rep movsw\n\t"
      "popw %%es\n\t"
      "popw %%ds"
      : "+S"(from), "+D"(to), "+c"(count)
      : [segment] "r"(Segment)
      : "memory");
  Fill(CellAt(rows - 1, 0), columns, BlankCell());
}

void ScreenClear() {
  ClearPicture(Picture);
  if (Picture.Known)
    MarkAllChanged(Picture);
  else
    Fill(CellAt(0, 0), static_cast<std::uint16_t>(Rows() * Columns()), BlankCell());
}

void ScreenClearToEnd(int row, int column) {
  int columns = Columns();
  if (column >= columns) return;
  if (Picture.Known) {
    PictureClearToEnd(Picture, row, column);
    MarkRowChanged(Picture, row);
    return;
  }
  Fill(CellAt(row, column), static_cast<std::uint16_t>(columns - column), BlankCell());
}

// The BIOS teletype: CR and LF move the cursor as on a console, BEL rings.
static void Teletype(std::uint8_t byte) {
  dos::Registers r{static_cast<std::uint16_t>(0x0E00 | byte), static_cast<std::uint16_t>(Page << 8),
                   0, 0, false};
  dos::CallVideo(r);
}

void ScreenBell() { Teletype(Bell); }

void ScreenShow(int row, int column) {
  Show();
  if (Picture.HandedOver) return;  // the cursor is where DOS's echo left it
  dos::Registers r{0x0200, static_cast<std::uint16_t>(Page << 8), 0,
                   static_cast<std::uint16_t>(row << 8 | column), false};
  dos::CallVideo(r);
}

// Through the BIOS teletype, as DOS's own echo.
void ScreenEcho(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) Teletype(bytes[i]);
}

void ScreenHandOver() {
  Show();
  HandOverPicture(Picture);
}
