// The cursor and its byte rules, written once for every platform.
#include "console/console.h"

#include "console/console_internal.h"
#include "platform/Platform.h"

namespace {

constexpr std::uint8_t Bell = 0x07;
constexpr std::uint8_t Backspace = 0x08;
constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::uint8_t CarriageReturn = 0x0D;

int Row;
int Column;
ScreenSize Size{25, 80};
Status Pending = Status::Ok;

// Takes the screen size again (it may have changed) and keeps the cursor on it.
void Refresh() {
  Size = ScreenGetSize();
  if (Row >= Size.Rows) Row = Size.Rows - 1;
  if (Column >= Size.Columns) Column = Size.Columns - 1;
}

void Down() {
  if (Row + 1 < Size.Rows)
    ++Row;
  else
    ScreenScrollUp();
}

// A glyph run has filled the row: the cursor goes to the next one.
void AfterRun(std::size_t run) {
  Column += static_cast<int>(run);
  if (Column == Size.Columns) {
    Column = 0;
    Down();
  }
}

// The four bytes that move the cursor instead of showing a glyph, as bits.
constexpr unsigned ControlBits =
    1u << Bell | 1u << Backspace | 1u << LineFeed | 1u << CarriageReturn;

bool IsControl(std::uint8_t byte) {
  return byte <= CarriageReturn && (ControlBits >> byte & 1u) != 0;
}

void Return() { Column = 0; }

void Obey(std::uint8_t control) {
  switch (control) {
    case Bell:
      ScreenBell();
      break;
    case Backspace:
      if (Column > 0) --Column;
      break;
    case CarriageReturn:
      Return();
      break;
    default:
      Down();
      break;
  }
}

// The text is searched a machine word at a time.
using Word = std::size_t;
constexpr std::size_t WordBytes = sizeof(Word);

// True when some byte of the word is below 0x0E, where every control byte lies.
inline bool MayHoldControl(Word word) {
  constexpr Word Ones = ~Word{0} / 0xFF;
  constexpr Word Highs = Ones * 0x80;
  return ((word - Ones * (CarriageReturn + 1)) & ~word & Highs) != 0;
}

inline Word WordAt(const std::uint8_t* p) {
  Word word;
  __builtin_memcpy(&word, p, sizeof word);
  return word;
}

// The first control byte in [p, stop), or stop. Two words a step while no
// byte is near; a run of a word or more ends with the word that ends at
// stop, read over bytes already seen.
const std::uint8_t* FindControl(const std::uint8_t* p, const std::uint8_t* stop) {
  if (static_cast<std::size_t>(stop - p) >= WordBytes) {
    for (; static_cast<std::size_t>(stop - p) >= 2 * WordBytes; p += 2 * WordBytes)
      if (MayHoldControl(WordAt(p)) || MayHoldControl(WordAt(p + WordBytes))) break;
    for (; static_cast<std::size_t>(stop - p) >= WordBytes; p += WordBytes) {
      if (!MayHoldControl(WordAt(p))) continue;
      for (std::size_t k = 0; k < WordBytes; ++k)
        if (IsControl(p[k])) return p + k;
    }
    if (p == stop || !MayHoldControl(WordAt(stop - WordBytes))) return stop;
  }
  while (p < stop && !IsControl(*p)) ++p;
  return p;
}

void Emit(const std::uint8_t* bytes, std::size_t length) {
  const std::uint8_t* p = bytes;
  const std::uint8_t* end = bytes + length;
  while (p < end) {
    // A run of glyphs that fits on the rest of the row.
    std::size_t room = static_cast<std::size_t>(Size.Columns - Column);
    const std::uint8_t* stop = static_cast<std::size_t>(end - p) < room ? end : p + room;
    const std::uint8_t* control = FindControl(p, stop);
    if (control != p) {
      std::size_t run = static_cast<std::size_t>(control - p);
      ScreenPut(Row, Column, p, run);
      p = control;
      AfterRun(run);
      if (p == stop) continue;
    }
    Obey(*p++);
  }
}

}  // namespace

// The break key ends the run at the next console read or write, and at the
// next block of a file being loaded, which may never end.
void CheckBreak() {
  if (!PlatformTakeBreak()) return;
  static const std::uint8_t caret[] = {'^', 'C', CarriageReturn, LineFeed};
  Emit(caret, sizeof caret);
  EndRun(BreakExitCode);
}

namespace {

// What every write does first.
void BeforeWrite() {
  CheckBreak();
  Refresh();
}

// CR and then LF.
void LineEnd() {
  Return();
  Down();
}

}  // namespace

void StartConsole() {
  PlatformStart();
  Row = 0;
  Column = 0;
  Pending = Status::Ok;
  Keyboard = TextStream{KeyboardHandle, nullptr, nullptr, nullptr, false};
  ForgetLastEntry();
  Refresh();
}

void EndRun(int code) {
  ScreenPlaceCursor(Row, Column);
  PlatformExit(code);
}

void FailNotEnoughMemory() {
  Refresh();
  static const std::uint8_t message[] = "Not enough memory\r\n";
  Emit(message, sizeof message - 1);
  EndRun(1);
}

void ClearScreen() {
  BeforeWrite();
  ScreenClear();
  Row = 0;
  Column = 0;
}

void ClearToEndOfLine() {
  BeforeWrite();
  ScreenClearToEnd(Row, Column);
}

void WriteText(const std::uint8_t* bytes, std::size_t length) {
  BeforeWrite();
  Emit(bytes, length);
}

void WriteText(const LineText& text) { WriteText(text.Chars, text.Length); }

void WriteLineEnd() {
  BeforeWrite();
  LineEnd();
}

void WriteLine(const std::uint8_t* bytes, std::size_t length) {
  BeforeWrite();
  Emit(bytes, length);
  LineEnd();
}

CursorPosition CursorAt() { return {Row, Column}; }

Status TakeStatus() {
  Status taken = Pending;
  Pending = Status::Ok;
  return taken;
}

// Shared with the streams and the line entry, which live in other files.
void LeaveStatus(Status status) { Pending = status; }

// One cell back; from column 1 to the end of the row above, where an entry
// that wrapped continues.
static void CursorBack() {
  if (Column > 0) {
    --Column;
  } else if (Row > 0) {
    --Row;
    Column = Size.Columns - 1;
  }
}

void EraseBack() {
  CursorBack();
  static const std::uint8_t blank = ' ';
  ScreenPut(Row, Column, &blank, 1);
}

int ReadKeyAtCursor() {
  CheckBreak();
  Refresh();
  ScreenPlaceCursor(Row, Column);
  int key = KeyRead();
  CheckBreak();
  return key;
}
