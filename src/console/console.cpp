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

// The four bytes that move the cursor instead of showing a glyph, as bits.
constexpr unsigned ControlBits =
    1u << Bell | 1u << Backspace | 1u << LineFeed | 1u << CarriageReturn;

bool IsControl(std::uint8_t byte) {
  return byte <= CarriageReturn && (ControlBits >> byte & 1u) != 0;
}

// The first control byte in [p, stop), or stop. Eight bytes a step while
// none of them is below 0x0E, where every control byte lies.
const std::uint8_t* FindControl(const std::uint8_t* p, const std::uint8_t* stop) {
  constexpr std::uint64_t Ones = 0x0101010101010101u;
  constexpr std::uint64_t Highs = 0x8080808080808080u;
  while (stop - p >= 8) {
    std::uint64_t word;
    __builtin_memcpy(&word, p, sizeof word);
    if (((word - Ones * (CarriageReturn + 1)) & ~word & Highs) != 0) {
      for (int k = 0; k < 8; ++k)
        if (IsControl(p[k])) return p + k;
    }
    p += 8;
  }
  while (p < stop && !IsControl(*p)) ++p;
  return p;
}

void Emit(const std::uint8_t* bytes, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    std::uint8_t byte = bytes[i];
    if (IsControl(byte)) {
      switch (byte) {
        case Bell:
          ScreenBell();
          break;
        case Backspace:
          if (Column > 0) --Column;
          break;
        case CarriageReturn:
          Column = 0;
          break;
        default:
          Down();
          break;
      }
      ++i;
      continue;
    }
    // A run of glyphs that fits on the rest of the row.
    std::size_t room = static_cast<std::size_t>(Size.Columns - Column);
    std::size_t left = length - i;
    const std::uint8_t* start = bytes + i;
    const std::uint8_t* stop = start + (left < room ? left : room);
    std::size_t run = static_cast<std::size_t>(FindControl(start + 1, stop) - start);
    ScreenPut(Row, Column, bytes + i, run);
    i += run;
    Column += static_cast<int>(run);
    if (Column == Size.Columns) {
      Column = 0;
      Down();
    }
  }
}

// The break key ends the run at the next console read or write.
void CheckBreak() {
  if (!PlatformTakeBreak()) return;
  static const std::uint8_t caret[] = {'^', 'C', CarriageReturn, LineFeed};
  Emit(caret, sizeof caret);
  EndRun(BreakExitCode);
}

}  // namespace

void StartConsole() {
  PlatformStart();
  Row = 0;
  Column = 0;
  Pending = Status::Ok;
  Keyboard = TextStream{KeyboardHandle, nullptr, nullptr, false};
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
  CheckBreak();
  Refresh();
  ScreenClear();
  Row = 0;
  Column = 0;
}

void ClearToEndOfLine() {
  CheckBreak();
  Refresh();
  ScreenClearToEnd(Row, Column);
}

void WriteText(const std::uint8_t* bytes, std::size_t length) {
  CheckBreak();
  Refresh();
  Emit(bytes, length);
}

void WriteText(const LineText& text) { WriteText(text.Chars, text.Length); }

void WriteLineEnd() {
  static const std::uint8_t lineEnd[] = {CarriageReturn, LineFeed};
  WriteText(lineEnd, sizeof lineEnd);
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
