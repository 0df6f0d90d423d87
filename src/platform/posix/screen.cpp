// The screen on an ECMA-48 terminal. Every sequence the program sends:
//
//   ESC [ H        cursor to row 1, column 1
//   ESC [ 2 J      blank the whole screen (after ESC [ H: the screen clear)
//   ESC [ K        blank from the cursor to the end of its row
//   ESC [ r ; c H  cursor to row r, column c (1-based)
//   CR             cursor to column 1
//   LF             cursor one row down; at the bottom row the screen scrolls
//   BS             cursor one column left
//   BEL            the bell
//
// Nothing else, no colours and no modes. Every other byte of the text is
// shown as its glyph of code page 437 in the locale's character set
// (glyphs.h), so no byte of a file ever reaches the terminal raw. After a
// glyph in the last column the terminal holds a pending wrap, which the next
// move resolves explicitly.
//
// Terminals re-lay their contents on a resize each in their own way, and a
// stop hands the screen to the shell. So the screen keeps a picture of what
// it drew (screen_picture.h), and after a resize or a continue it clears the
// terminal and draws the picture again, carried over by the picture's rule.
#include "screen.h"

#include <cstdlib>
#include <cstring>

#include "characters.h"
#include "glyphs.h"
#include "output.h"
#include "platform/Platform.h"
#include "platform/byte_scan.h"
#include "platform/screen_picture.h"
#include "terminal.h"

namespace {

constexpr char ClearSequence[] = "\x1b[H\x1b[2J";
constexpr char ClearToEndSequence[] = "\x1b[K";

// The glyph of each byte, made once, at the first sync.
Glyph Glyphs[256];

// The screen's state but the glyphs. A run starts from it as it stands here.
struct TerminalScreen {
  ScreenSize Size = DefaultScreenSize;
  // Where the terminal's own cursor is, as far as the program knows.
  bool CursorKnown = false;
  bool PendingWrap = false;
  int AtRow = 0;
  int AtColumn = 0;
  // The picture, its memory sized by the terminal (none when it could not be
  // had: then it is never known).
  ScreenPicture Picture = {};
  // The terminal's line editing echoed the break key as ^C.
  bool BreakShown = false;
};
TerminalScreen Screen;

void AppendNumber(int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  char text[12];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  OutputAppend(text, static_cast<std::size_t>(count));
}

void MoveToSlowly(int row, int column);

// Moves the terminal's cursor to (row, column) with the shortest sequence.
// Where it is already, or on its row's start, is the listing's every line.
inline void MoveTo(int row, int column) {
  if (Screen.CursorKnown && row == Screen.AtRow) {
    if (column == Screen.AtColumn && !Screen.PendingWrap) return;
    if (column == 0) {
      *OutputReserve(1) = '\r';
      ++Output.Length;
      Screen.PendingWrap = false;
      Screen.AtColumn = 0;
      return;
    }
  }
  MoveToSlowly(row, column);
}

__attribute__((noinline)) void MoveToSlowly(int row, int column) {
  // MoveTo has taken a move to the start of the cursor's own row.
  if (Screen.CursorKnown && row == Screen.AtRow + 1 && column == 0) {
    OutputAppend("\r\n", 2);
  } else if (Screen.CursorKnown && !Screen.PendingWrap && row == Screen.AtRow + 1 &&
             column == Screen.AtColumn) {
    OutputAppend("\n", 1);
  } else if (Screen.CursorKnown && !Screen.PendingWrap && row == Screen.AtRow &&
             column == Screen.AtColumn - 1) {
    OutputAppend("\b", 1);
  } else {
    OutputAppend("\x1b[", 2);
    AppendNumber(row + 1);
    OutputAppend(";", 1);
    AppendNumber(column + 1);
    OutputAppend("H", 1);
  }
  Screen.CursorKnown = true;
  Screen.PendingWrap = false;
  Screen.AtRow = row;
  Screen.AtColumn = column;
}

inline bool IsPrintableAscii(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

inline std::uint64_t WordAt(const std::uint8_t* p) {
  std::uint64_t word;
  __builtin_memcpy(&word, p, sizeof word);
  return word;
}

// The high bit set in some byte of the result when not all eight bytes of
// word are printable ASCII. Exact for the word as a whole.
inline std::uint64_t NotPrintableAscii(std::uint64_t word) {
  constexpr std::uint64_t Ones = 0x0101010101010101u;
  constexpr std::uint64_t Highs = 0x8080808080808080u;
  return (word | (word + Ones) | (word - Ones * 0x20)) & Highs;
}

// Copies [in, in + count) to cells and to out alike; true when every byte
// was printable ASCII. Sixteen bytes a step, the last step ending at the
// end; a run shorter than that goes by words or bytes. Reads nothing outside
// the run and writes nothing past its end.
[[gnu::always_inline]] inline bool CopyRun(std::uint8_t* cells, char* out, const std::uint8_t* in,
                                           std::size_t count) {
  if (count >= sizeof(Step)) {
    // The lowest and the highest byte in each place of the steps, unrolled
    // whatever the build's scan (byte_scan.h).
    Step lowest = StepAt(in + count - sizeof(Step)), highest = lowest;
    ForEachStep<sizeof(Step), true>(in, count, [&](const std::uint8_t* at) {
      Step step = StepAt(at);
      std::size_t to = static_cast<std::size_t>(at - in);
      lowest = step < lowest ? step : lowest;
      highest = step > highest ? step : highest;
      __builtin_memcpy(cells + to, &step, sizeof step);
      __builtin_memcpy(out + to, &step, sizeof step);
    });
    return !AnyLane((lowest < 0x20) | (highest > 0x7E));
  }
  if (count >= 8) {
    std::uint64_t first = WordAt(in), last = WordAt(in + count - 8);
    __builtin_memcpy(cells, &first, 8);
    __builtin_memcpy(cells + count - 8, &last, 8);
    __builtin_memcpy(out, &first, 8);
    __builtin_memcpy(out + count - 8, &last, 8);
    return (NotPrintableAscii(first) | NotPrintableAscii(last)) == 0;
  }
  bool ascii = true;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = in[i];
    cells[i] = byte;
    out[i] = static_cast<char>(byte);
    ascii &= IsPrintableAscii(byte);
  }
  return ascii;
}

// Appends the glyph of byte as one four-byte store: its bytes, then its
// length, which the next glyph writes over or which is left beyond the end.
inline char* PutGlyph(char* out, std::uint8_t byte) {
  const Glyph& glyph = Glyphs[byte];
  __builtin_memcpy(out, &glyph, sizeof glyph);
  return out + glyph.Length;
}

// Appends the glyphs of [in, end); room for three bytes a glyph and one more
// is reserved.
char* PutGlyphs(char* out, const std::uint8_t* in, const std::uint8_t* end) {
  // Text is mostly ASCII: eight bytes copied a step, glyph by glyph else.
  for (; end - in >= 8; in += 8) {
    std::uint64_t word = WordAt(in);
    if (NotPrintableAscii(word) == 0) {
      __builtin_memcpy(out, &word, sizeof word);
      out += 8;
      continue;
    }
    out = PutGlyph(out, in[0]);
    out = PutGlyph(out, in[1]);
    out = PutGlyph(out, in[2]);
    out = PutGlyph(out, in[3]);
    out = PutGlyph(out, in[4]);
    out = PutGlyph(out, in[5]);
    out = PutGlyph(out, in[6]);
    out = PutGlyph(out, in[7]);
  }
  for (; in < end; ++in) out = PutGlyph(out, *in);
  return out;
}

// Appends the glyphs of count bytes, as many at a time as the output holds.
__attribute__((noinline)) void PutGlyphs(const std::uint8_t* bytes, std::size_t count) {
  constexpr std::size_t Chunk = (OutputCapacity - 1) / sizeof(Glyph::Bytes);
  for (std::size_t done = 0; done < count;) {
    std::size_t part = count - done < Chunk ? count - done : Chunk;
    char* out = OutputReserve(part * sizeof(Glyph::Bytes) + 1);
    char* end = PutGlyphs(out, bytes + done, bytes + done + part);
    Output.Length += static_cast<std::size_t>(end - out);
    done += part;
  }
}

// The terminal's cursor after count glyphs from where it stands: past the
// last column it stays in it, with a wrap pending.
inline void Advance(int count) {
  Screen.AtColumn += count;
  if (Screen.AtColumn >= Screen.Size.Columns) {
    Screen.AtColumn = Screen.Size.Columns - 1;
    Screen.PendingWrap = true;
  }
}

// Shows count glyphs at (row, column) onwards, and keeps their bytes at
// cells too unless that is nullptr. A run of printable ASCII, the most of
// any text, goes straight into the output as it is, in the same pass.
inline __attribute__((always_inline)) void Draw(int row, int column, const std::uint8_t* bytes,
                                                std::size_t count, std::uint8_t* cells) {
  MoveTo(row, column);
  bool ascii;
  if (count <= OutputCapacity) {
    char* out = OutputReserve(count);
    ascii =
        CopyRun(cells != nullptr ? cells : reinterpret_cast<std::uint8_t*>(out), out, bytes, count);
  } else {
    if (cells != nullptr) std::memcpy(cells, bytes, count);
    ascii = false;
  }
  if (ascii)
    Output.Length += count;
  else
    PutGlyphs(bytes, count);
  Advance(static_cast<int>(count));
}

// Blanks the whole terminal, whose cursor is then home.
void ClearTerminal() {
  OutputAppend(ClearSequence, sizeof ClearSequence - 1);
  Screen.CursorKnown = true;
  Screen.PendingWrap = false;
  Screen.AtRow = 0;
  Screen.AtColumn = 0;
}

// Clears the terminal and draws the picture on it, each row to its last
// glyph that is not blank.
void DrawPicture() {
  ClearTerminal();
  for (int row = 0; row < Screen.Size.Rows; ++row) {
    int length = PictureShownLength(Screen.Picture, row);
    if (length > 0)
      Draw(row, 0, PictureRow(Screen.Picture, row), static_cast<std::size_t>(length), nullptr);
  }
}

// Takes the terminal's new size, the core's cursor on cursorRow: the picture
// is carried over by its rule and drawn again. True when it was.
bool Resize(ScreenSize size, int cursorRow) {
  auto rows = static_cast<std::size_t>(size.Rows);
  auto* cells =
      static_cast<std::uint8_t*>(std::malloc(rows * static_cast<std::size_t>(size.Columns)));
  auto* lengths = static_cast<std::uint16_t*>(std::malloc(rows * sizeof(std::uint16_t)));
  if (cells == nullptr || lengths == nullptr) {
    std::free(cells);
    std::free(lengths);
    cells = nullptr;
    lengths = nullptr;
  }
  ScreenPicture next;
  StartPicture(next, cells, lengths, size.Rows, size.Columns);
  CarryPicture(Screen.Picture, next, cursorRow);
  std::free(Screen.Picture.Cells);
  std::free(Screen.Picture.Lengths);
  Screen.Picture = next;
  Screen.Size = size;
  Screen.CursorKnown = false;
  if (!Screen.Picture.Known) return false;
  DrawPicture();
  return true;
}

}  // namespace

void ScreenHandOver() {
  Screen.CursorKnown = false;
  HandOverPicture(Screen.Picture);
}

void ScreenTerminalShowedBreak() { Screen.BreakShown = true; }

namespace {

__attribute__((noinline)) void PutSlowly(int row, int column, const std::uint8_t* bytes,
                                         std::size_t count) {
  Draw(row, column, bytes, count, PicturePlace(Screen.Picture, row, column, count));
}

// The run of a listing's every line, put without a call: printable ASCII
// from the start of the terminal's cursor row. False when the run is not
// such a one; then nothing has changed but the picture, which has taken the
// run as PutSlowly takes it again.
inline bool PutQuickly(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  if (!Screen.CursorKnown || row != Screen.AtRow || column != 0) return false;
  if (Output.Length + count + 1 > OutputCapacity) return false;
  // A CR first, as MoveTo moves to the row's start.
  char* out = Output.Buffer + Output.Length;
  *out = '\r';
  char* at = Screen.AtColumn == 0 && !Screen.PendingWrap ? out : out + 1;
  std::uint8_t* cells = PicturePlace(Screen.Picture, row, 0, count);
  if (!CopyRun(cells != nullptr ? cells : reinterpret_cast<std::uint8_t*>(at), at, bytes, count))
    return false;
  Output.Length += static_cast<std::size_t>(at - out) + count;
  Screen.AtColumn = 0;
  Screen.PendingWrap = false;
  Advance(static_cast<int>(count));
  return true;
}

// The terminal's size changed, or the screen was away: the new size taken,
// the core's cursor on cursorRow. The first sync always finds a change (the
// size is not read yet): the glyphs are made then, before anything is
// drawn. True when the picture was drawn again. Out of line, so that the
// sync before each listed line stays a few instructions.
[[gnu::noinline]] bool AfterScreenChange(int cursorRow) {
  if (Glyphs[0].Length == 0) MakeGlyphs(Glyphs, LocaleCodeset());
  return Resize(ReadTerminalSize(), cursorRow);
}

}  // namespace

ScreenFrame ScreenSync(int row, int) {
  bool redrawn = TakeScreenChange() && AfterScreenChange(row);
  return {Screen.Size, redrawn, Screen.Picture.HandedOver};
}

void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  if (!PutQuickly(row, column, bytes, count)) PutSlowly(row, column, bytes, count);
}

void ScreenScrollUp() {
  int bottom = Screen.Size.Rows - 1;
  if (!Screen.CursorKnown || Screen.AtRow != bottom) MoveTo(bottom, 0);
  char* out = OutputReserve(2);
  if (Screen.PendingWrap) {
    // A glyph in the last column holds a wrap: CR first resolves it.
    *out++ = '\r';
    ++Output.Length;
    Screen.AtColumn = 0;
    Screen.PendingWrap = false;
  }
  *out = '\n';
  ++Output.Length;
  PictureScrollUp(Screen.Picture);
}

void ScreenClear() {
  ClearTerminal();
  ClearPicture(Screen.Picture);
  Screen.BreakShown = false;
}

void ScreenClearToEnd(int row, int column) {
  MoveTo(row, column);
  OutputAppend(ClearToEndSequence, sizeof ClearToEndSequence - 1);
  PictureClearToEnd(Screen.Picture, row, column);
}

void ScreenBell() { OutputAppend("\a", 1); }

void ScreenShow(int row, int column) {
  if (!Screen.Picture.HandedOver) MoveTo(row, column);
  OutputFlush();
}

void ScreenEcho(const std::uint8_t* bytes, std::size_t count) {
  if (Screen.BreakShown && count >= 2 && bytes[0] == '^' && bytes[1] == 'C') {
    bytes += 2;
    count -= 2;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == CarriageReturn || bytes[i] == LineFeed) {
      OutputAppend(reinterpret_cast<const char*>(bytes + i), 1);
    } else {
      char* out = OutputReserve(sizeof(Glyph));
      Output.Length += static_cast<std::size_t>(PutGlyph(out, bytes[i]) - out);
    }
  }
  OutputFlush();
}
