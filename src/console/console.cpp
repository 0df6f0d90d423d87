// The cursor and its byte rules, written once for every platform.
#include "console/console.h"

#include "console/console_internal.h"
#include "platform/Platform.h"
#include "platform/byte_scan.h"

namespace {

// The open line: the glyphs written since the cursor last stood at the start
// of a row after a line end or a clear (a prompt and what is typed after
// it), laid out by the wrap from there. Kept, as the writes' own bytes, so
// that a screen drawn again at another width shows them as they would have
// been written at it. Unknown once it held anything but glyphs, or more
// pieces than it keeps.
struct OpenPiece {
  const std::uint8_t* Bytes;
  std::size_t Length;
};
constexpr int OpenMostPieces = 2;
constexpr std::size_t OpenUnknown = ~std::size_t{0};

// The console's whole state: the cursor on the screen of the size last
// taken, the status left for the caller, and the open line. A run starts
// from it as it stands here, all zero (no size yet: the first sync takes
// the platform's).
struct ConsoleState {
  int Row = 0;
  int Column = 0;
  ScreenSize Size = {0, 0};
  Status Pending = Status::Ok;
  OpenPiece OpenPieces[OpenMostPieces] = {};
  int OpenCount = 0;  // pieces, while OpenLength is neither 0 nor OpenUnknown
  // The glyphs of all pieces; a listing's every line sets it to 0.
  std::size_t OpenLength = 0;
};
ConsoleState Console;

void Emit(const std::uint8_t* bytes, std::size_t length);

// The frame's size and rows of the screen drawn again, taken by the rule of
// ScreenFrame::Redrawn; then the open line written again from its start at
// the new width, by the core's own wrap.
void TakeFrame(const ScreenFrame& frame) {
  auto oldColumns = static_cast<std::size_t>(Console.Size.Columns);
  Console.Size = frame.Size;
  if (Console.Row >= Console.Size.Rows) Console.Row = Console.Size.Rows - 1;
  if (Console.Column >= Console.Size.Columns) Console.Column = Console.Size.Columns - 1;
  if (Console.OpenLength == 0 || Console.OpenLength == OpenUnknown) return;
  // Not drawn again, what the screen shows of the open line is no longer
  // the wrap from its start.
  if (!frame.Redrawn) {
    Console.OpenLength = OpenUnknown;
    return;
  }
  int start = Console.Row - static_cast<int>(Console.OpenLength / oldColumns);
  if (start < 0) start = 0;
  for (int r = start; r <= Console.Row; ++r) ScreenClearToEnd(r, 0);
  Console.Row = start;
  Console.Column = 0;
  for (int i = 0; i < Console.OpenCount; ++i)
    Emit(Console.OpenPieces[i].Bytes, Console.OpenPieces[i].Length);
}

// Both numbers as one: a listing compares them before every line, and two
// comparisons cost it five instructions a line more.
inline bool SameSize(ScreenSize a, ScreenSize b) {
  static_assert(sizeof(ScreenSize) == sizeof(std::uint64_t));
  std::uint64_t x, y;
  __builtin_memcpy(&x, &a, sizeof x);
  __builtin_memcpy(&y, &b, sizeof y);
  return x == y;
}

// Hands the platform the cursor before a write or a wait, and takes what it
// says of the screen. True while the console's echo holds the screen (see
// ScreenFrame::Echoed).
inline bool Sync() {
  ScreenFrame frame = ScreenSync(Console.Row, Console.Column);
  if (!SameSize(frame.Size, Console.Size) || frame.Redrawn) TakeFrame(frame);
  return frame.Echoed;
}

void Down() {
  if (Console.Row + 1 < Console.Size.Rows)
    ++Console.Row;
  else
    ScreenScrollUp();
}

// After a run of glyphs: the cursor past it, and once the run has filled the
// row, at the start of the next one.
void AfterRun(std::size_t run) {
  Console.Column += static_cast<int>(run);
  if (Console.Column == Console.Size.Columns) {
    Console.Column = 0;
    Down();
  }
}

// The four bytes the cursor obeys instead of showing a glyph, as bits. The
// search for them looks for every byte up to the highest of them.
constexpr std::uint8_t ObeyedMost = CarriageReturn;
static_assert(Bell <= ObeyedMost && Backspace <= ObeyedMost && LineFeed <= ObeyedMost &&
                  CarriageReturn <= ObeyedMost && ObeyedMost < 32,
              "every obeyed byte is one of the bits, and the search finds it");
constexpr unsigned ObeyedBits =
    1u << Bell | 1u << Backspace | 1u << LineFeed | 1u << CarriageReturn;

bool IsObeyed(std::uint8_t byte) { return byte <= ObeyedMost && (ObeyedBits >> byte & 1u) != 0; }

void ToRowStart() { Console.Column = 0; }

void Obey(std::uint8_t control) {
  // Drawn again, the open line would move the cursor otherwise than the wrap.
  Console.OpenLength = OpenUnknown;
  switch (control) {
    case Bell:
      ScreenBell();
      break;
    case Backspace:
      if (Console.Column > 0) --Console.Column;
      break;
    case CarriageReturn:
      ToRowStart();
      break;
    default:
      Down();
      break;
  }
}

// The first obeyed byte in [p, stop), or stop. The text is searched several
// bytes a step (byte_scan.h); where the steps are unrolled, one that may
// hold an obeyed byte is looked into on its own.
inline const std::uint8_t* FindObeyed(const std::uint8_t* p, const std::uint8_t* stop) {
  if (static_cast<std::size_t>(stop - p) >= StepBytes) {
    if (!AnyAtMost<ObeyedMost>(p, static_cast<std::size_t>(stop - p))) return stop;
    for (; ScanUnrolled && static_cast<std::size_t>(stop - p) >= StepBytes; p += StepBytes) {
      if (!HoldsAtMost<ObeyedMost>(GatherAtMost<ObeyedMost>(p))) continue;
      for (std::size_t k = 0; k < StepBytes; ++k)
        if (IsObeyed(p[k])) return p + k;
    }
  }
  while (p < stop && !IsObeyed(*p)) ++p;
  return p;
}

void Emit(const std::uint8_t* bytes, std::size_t length) {
  const std::uint8_t* p = bytes;
  const std::uint8_t* end = bytes + length;
  while (p < end) {
    // A run of glyphs that fits on the rest of the row.
    std::size_t room = static_cast<std::size_t>(Console.Size.Columns - Console.Column);
    const std::uint8_t* stop = static_cast<std::size_t>(end - p) < room ? end : p + room;
    const std::uint8_t* obeyed = FindObeyed(p, stop);
    if (obeyed != p) {
      std::size_t run = static_cast<std::size_t>(obeyed - p);
      ScreenPut(Console.Row, Console.Column, p, run);
      p = obeyed;
      AfterRun(run);
      if (p == stop) continue;
    }
    Obey(*p++);
  }
}

// Writes what the core has to say at the end of a run: where the cursor is,
// or, while the console's echo holds the screen, where the echo stands.
void Announce(const std::uint8_t* bytes, std::size_t length) {
  if (Sync())
    ScreenEcho(bytes, length);
  else
    Emit(bytes, length);
}

// Keeps a write on the open line (see Console.OpenPieces); a byte of it that is
// obeyed makes the line unknown as it is written.
void KeepOpen(const std::uint8_t* bytes, std::size_t length) {
  if (Console.OpenLength == OpenUnknown || length == 0) return;
  if (Console.OpenLength == 0) {
    if (Console.Column != 0) {
      Console.OpenLength = OpenUnknown;
      return;
    }
    Console.OpenCount = 0;
  }
  OpenPiece* last = Console.OpenCount > 0 ? &Console.OpenPieces[Console.OpenCount - 1] : nullptr;
  if (last != nullptr && last->Bytes + last->Length == bytes) {
    last->Length += length;
  } else if (Console.OpenCount < OpenMostPieces) {
    Console.OpenPieces[Console.OpenCount++] = OpenPiece{bytes, length};
  } else {
    Console.OpenLength = OpenUnknown;
    return;
  }
  Console.OpenLength += length;
}

}  // namespace

// The break key ends the run at the next console read or write, and at the
// next block of a file being loaded, which may never end: ^C and a line end,
// then the break's exit code. Nowhere else but where the platform calls
// EndRunOnBreak itself, which ends it the same way.
void EndRunOnBreak() {
  static const std::uint8_t caret[] = {'^', 'C', CarriageReturn, LineFeed};
  Announce(caret, sizeof caret);
  EndRun(BreakExitCode);
}

void CheckBreak() {
  if (PlatformTakeBreak()) EndRunOnBreak();
}

namespace {

// What every write does first.
void BeforeWrite() {
  CheckBreak();
  Sync();
}

// CR and then LF; the next row starts an open line.
void LineEnd() {
  ToRowStart();
  Down();
  Console.OpenLength = 0;
}

}  // namespace

void StartConsole() {
  PlatformStart();
  Console = ConsoleState{};
  Keyboard = KeyboardAtStart;
  ForgetLastEntry();
  Sync();
}

void EndRun(int code) {
  Sync();
  ScreenShow(Console.Row, Console.Column);
  PlatformExit(code);
}

void FailNotEnoughMemory() {
  static const std::uint8_t message[] = "Not enough memory\r\n";
  Announce(message, sizeof message - 1);
  EndRun(1);
}

void ClearScreen() {
  BeforeWrite();
  ScreenClear();
  Console.Row = 0;
  Console.Column = 0;
  Console.OpenLength = 0;
}

void ClearToEndOfLine() {
  BeforeWrite();
  ScreenClearToEnd(Console.Row, Console.Column);
}

void WriteText(const std::uint8_t* bytes, std::size_t length) {
  BeforeWrite();
  KeepOpen(bytes, length);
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

CursorPosition CursorAt() { return {Console.Row, Console.Column}; }

Status TakeStatus() {
  Status taken = Console.Pending;
  Console.Pending = Status::Ok;
  return taken;
}

// Shared with the streams and the line entry, which live in other files.
void LeaveStatus(Status status) { Console.Pending = status; }

// One cell back; from column 1 to the end of the row above, where an entry
// that wrapped continues.
static void CursorBack() {
  if (Console.Column > 0) {
    --Console.Column;
  } else if (Console.Row > 0) {
    --Console.Row;
    Console.Column = Console.Size.Columns - 1;
  }
}

void EraseBack() {
  BeforeWrite();
  CursorBack();
  static const std::uint8_t blank = ' ';
  ScreenPut(Console.Row, Console.Column, &blank, 1);
  if (Console.OpenLength != 0 && Console.OpenLength != OpenUnknown) {
    --Console.OpenLength;
    if (--Console.OpenPieces[Console.OpenCount - 1].Length == 0) --Console.OpenCount;
  }
}

void ShowCursorBeforeWait() {
  CheckBreak();
  Sync();
  ScreenShow(Console.Row, Console.Column);
}

int ReadKeyAtCursor() {
  ShowCursorBeforeWait();
  int key = KeyRead();
  CheckBreak();
  return key;
}
