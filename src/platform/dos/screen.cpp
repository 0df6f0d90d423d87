// The text screen: cells in video memory in the current colours, the
// hardware cursor and the bell through the BIOS.
//
// From the first clear on, the screen's rows are kept off-screen in a ring,
// characters only: after a clear every cell has the current colours, so the
// characters say all the screen holds. A scroll moves the ring's start
// instead of copying the whole screen. Video memory gets the rows that
// changed only where a person can look: before each key read, at the end of
// the run, and at most once a timer tick while a long listing scrolls. A
// screen too large for the ring, or one that DOS may write to (echoing typed
// standard input), is written straight to video memory until the next clear.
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

// The size the BIOS gives the text mode, taken at start-up: nothing changes
// the mode after that.
std::uint16_t ScreenRows = 25;
std::uint16_t ScreenColumns = 80;

std::uint16_t Columns() { return ScreenColumns; }
std::uint16_t Rows() { return ScreenRows; }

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

constexpr std::uint16_t RingCapacity = 80 * 25;
constexpr std::uint16_t RingMostRows = 32;  // one bit each in Changed
std::uint8_t Ring[RingCapacity];
bool Ringed;
std::uint16_t RingRows;
std::uint16_t RingColumns;
std::uint16_t Top;      // the ring row that is screen row 0
std::uint32_t Changed;  // screen rows that video memory does not show yet
std::uint32_t EveryRow;
std::uint16_t ShownTick;

std::uint16_t Tick() { return dos::BiosWord(dos::BiosTickCount); }

std::uint8_t* RingRow(int row) {
  std::uint16_t at = static_cast<std::uint16_t>(Top + row);
  if (at >= RingRows) at = static_cast<std::uint16_t>(at - RingRows);
  return Ring + at * RingColumns;
}

// Copies the rows that changed from the ring to video memory.
void Show() {
  for (std::uint16_t row = 0; row < RingRows && Changed != 0; ++row) {
    if ((Changed >> row & 1u) == 0) continue;
    PutCells(CellAt(row, 0), RingRow(row), RingColumns);
    Changed &= ~(1u << row);
  }
  ShownTick = Tick();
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
  ScreenColumns = columns == 0 ? 80 : columns;
  ScreenRows = rows == 0 ? 25 : static_cast<std::uint16_t>(rows + 1);
  // The colours of the cell under the cursor, with blinking off.
  r = {0x0800, static_cast<std::uint16_t>(Page << 8), 0, 0, false};
  dos::CallVideo(r);
  Attribute = static_cast<std::uint8_t>((r.Ax >> 8) & 0x7F);
}

ScreenSize ScreenGetSize() { return {Rows(), Columns()}; }

void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  if (Ringed) {
    __builtin_memcpy(RingRow(row) + column, bytes, count);
    Changed |= 1u << row;
    return;
  }
  PutCells(CellAt(row, column), bytes, static_cast<std::uint16_t>(count));
}

void ScreenScrollUp() {
  if (Ringed) {
    // The top row leaves and comes back, blank, as the bottom one.
    __builtin_memset(RingRow(0), Blank, RingColumns);
    if (++Top == RingRows) Top = 0;
    Changed = EveryRow;
    if (Tick() != ShownTick) Show();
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
  std::uint16_t rows = Rows();
  std::uint16_t columns = Columns();
  Ringed = rows <= RingMostRows && rows * columns <= RingCapacity;
  if (Ringed) {
    RingRows = rows;
    RingColumns = columns;
    Top = 0;
    __builtin_memset(Ring, Blank, rows * columns);
    EveryRow = rows == 32 ? ~0u : (1u << rows) - 1;
    Changed = EveryRow;
    return;
  }
  Fill(CellAt(0, 0), static_cast<std::uint16_t>(rows * columns), BlankCell());
}

void ScreenClearToEnd(int row, int column) {
  int columns = Columns();
  if (column >= columns) return;
  if (Ringed) {
    __builtin_memset(RingRow(row) + column, Blank, static_cast<std::size_t>(columns - column));
    Changed |= 1u << row;
    return;
  }
  Fill(CellAt(row, column), static_cast<std::uint16_t>(columns - column), BlankCell());
}

void ScreenBell() {
  dos::Registers r{0x0E07, static_cast<std::uint16_t>(Page << 8 | Attribute), 0, 0, false};
  dos::CallVideo(r);
}

void ScreenPlaceCursor(int row, int column) {
  if (Changed != 0) Show();
  dos::Registers r{0x0200, static_cast<std::uint16_t>(Page << 8), 0,
                   static_cast<std::uint16_t>(row << 8 | column), false};
  dos::CallVideo(r);
}

void ScreenHandOver() {
  if (Changed != 0) Show();
  Ringed = false;
}
