// The text screen: cells written straight into video memory in the current
// colours, the hardware cursor and the bell through the BIOS.
#include "platform/Platform.h"
#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"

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

std::uint16_t Columns() {
  std::uint16_t columns = dos::BiosWord(dos::BiosColumns);
  return columns == 0 ? 80 : columns;
}

std::uint16_t Rows() {
  std::uint8_t rows = dos::BiosByte(dos::BiosRowsLessOne);
  return rows == 0 ? 25 : static_cast<std::uint16_t>(rows + 1);
}

// The byte offset of a cell in the video segment.
std::uint16_t CellAt(int row, int column) {
  return static_cast<std::uint16_t>(dos::BiosWord(dos::BiosPageStart) +
                                    (row * Columns() + column) * 2);
}

std::uint16_t BlankCell() { return static_cast<std::uint16_t>(Attribute << 8 | Blank); }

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
  // The colours of the cell under the cursor, with blinking off.
  r = {0x0800, static_cast<std::uint16_t>(Page << 8), 0, 0, false};
  dos::CallVideo(r);
  Attribute = static_cast<std::uint8_t>((r.Ax >> 8) & 0x7F);
}

ScreenSize ScreenGetSize() { return {Rows(), Columns()}; }

void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  std::uint16_t offset = CellAt(row, column);
  std::uint16_t from = dos::Near(bytes);
  std::uint16_t left = static_cast<std::uint16_t>(count);
  std::uint16_t cell = static_cast<std::uint16_t>(Attribute << 8);
  // Each byte becomes a cell of that character in the current colours.
  asm volatile(
      "pushw %%es\n\t"
      "mov %[segment], %%es\n\t"
      "1:\n\t"
      "lodsb\n\t"
      "stosw\n\t"
      "loop 1b\n\t"
      "popw %%es"
      : "+S"(from), "+D"(offset), "+c"(left), "+a"(cell)
      : [segment] "r"(Segment)
      : "memory");
}

void ScreenScrollUp() {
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
  Fill(CellAt(0, 0), static_cast<std::uint16_t>(Rows() * Columns()), BlankCell());
}

void ScreenClearToEnd(int row, int column) {
  int columns = Columns();
  if (column >= columns) return;
  Fill(CellAt(row, column), static_cast<std::uint16_t>(columns - column), BlankCell());
}

void ScreenBell() {
  dos::Registers r{0x0E07, static_cast<std::uint16_t>(Page << 8 | Attribute), 0, 0, false};
  dos::CallVideo(r);
}

void ScreenPlaceCursor(int row, int column) {
  dos::Registers r{0x0200, static_cast<std::uint16_t>(Page << 8), 0,
                   static_cast<std::uint16_t>(row << 8 | column), false};
  dos::CallVideo(r);
}
