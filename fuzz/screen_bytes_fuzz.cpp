// The console byte rules over arbitrary bytes, rendered by the Linux screen
// code into its output buffer, on screens of every size. What reaches the
// terminal is checked byte by byte and then played on a small terminal:
//  - valid UTF-8, with no C0 byte but BEL, BS, CR, LF and ESC, no DEL and no
//    U+0080 to U+009F;
//  - every ESC begins one of the program's own sequences, ESC [ H, ESC [ 2 J
//    (right after ESC [ H), ESC [ K and ESC [ r ; c H inside the screen;
//  - the program never leans on the terminal's deferred wrap: after a glyph
//    in the last column only CR, a cursor position or BEL may follow;
//  - the terminal then shows exactly the screen the core meant, glyph for
//    glyph in code page 437 (0x80 to 0xFF as glibc's IBM437), with the cursor
//    where the core put it and the same number of bells.
//
// Input: rows, columns, the terminal's starting cursor, then operations:
// a byte whose low three bits say what (0-3: write the next 1 + high bits
// bytes as text, 4: a line end, 5: clear to the end of the row, 6: clear the
// screen, 7: place the cursor as before a key read, or erase back).

#include <cstdlib>
#include <string>
#include <vector>

#include "code_page_437.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "fake_machine.h"
#include "platform/Platform.h"
#include "platform/posix/output.h"
#include "platform/posix/screen.h"
#include "terminal_sink.h"

// The Linux screen, compiled under these names for this target.
ScreenSize PosixScreenGetSize();
void PosixScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count);
void PosixScreenScrollUp();
void PosixScreenClear();
void PosixScreenClearToEnd(int row, int column);
void PosixScreenBell();
void PosixScreenPlaceCursor(int row, int column);

// Every screen primitive goes to the fake machine's grid and to the Linux
// screen alike.
ScreenSize ScreenGetSize() { return PosixScreenGetSize(); }
void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  Machine.Put(row, column, bytes, count);
  PosixScreenPut(row, column, bytes, count);
}
void ScreenScrollUp() {
  Machine.ScrollUp();
  PosixScreenScrollUp();
}
void ScreenClear() {
  Machine.Clear();
  PosixScreenClear();
}
void ScreenClearToEnd(int row, int column) {
  Machine.ClearToEnd(row, column);
  PosixScreenClearToEnd(row, column);
}
void ScreenBell() {
  ++Machine.Bells;
  PosixScreenBell();
}
void ScreenPlaceCursor(int row, int column) {
  Machine.PlaceCursor(row, column);
  PosixScreenPlaceCursor(row, column);
}

namespace {

// Decodes one UTF-8 sequence at i; 0xFFFFFFFF when it is not valid.
char32_t DecodeUtf8(const std::string& s, std::size_t& i) {
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t lead = at(i++);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
  if (more < 0 || lead > 0xF4) return 0xFFFFFFFF;
  char32_t code = lead & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (i == s.size() || (at(i) & 0xC0) != 0x80) return 0xFFFFFFFF;
    code = code << 6 | (at(i++) & 0x3F);
  }
  const char32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0xFFFFFFFF;
  return code;
}

// A terminal that knows only the program's sequences and flags the rest.
struct Terminal {
  int Rows, Columns, Row, Column;
  bool WrapPending;
  int Bells = 0;
  std::vector<std::u32string> Cells;

  Terminal(int rows, int columns, int row, int column)
      : Rows(rows),
        Columns(columns),
        Row(row),
        Column(column),
        WrapPending(column == columns - 1),
        Cells(static_cast<std::size_t>(rows),
              std::u32string(static_cast<std::size_t>(columns), U' ')) {}

  void LineFeed() {
    if (Row + 1 < Rows) {
      ++Row;
    } else {
      Cells.erase(Cells.begin());
      Cells.push_back(std::u32string(static_cast<std::size_t>(Columns), U' '));
    }
  }

  // Reads one ESC sequence at i (just past the ESC).
  void Escape(const std::string& s, std::size_t& i, bool afterHome) {
    Check(i < s.size() && s[i] == '[', "an ESC that does not begin a control sequence");
    ++i;
    std::size_t start = i;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    Check(i < s.size(), "a control sequence cut off");
    std::string parameters = s.substr(start, i - start);
    char final = s[i++];
    if (final == 'H' && parameters.empty()) {
      Row = Column = 0;
      WrapPending = false;
    } else if (final == 'H') {
      std::size_t semicolon = parameters.find(';');
      Check(semicolon != std::string::npos && semicolon > 0 && semicolon + 1 < parameters.size() &&
                parameters.find(';', semicolon + 1) == std::string::npos,
            "a cursor position that is not row;column");
      int row = std::atoi(parameters.substr(0, semicolon).c_str());
      int column = std::atoi(parameters.substr(semicolon + 1).c_str());
      Check(row >= 1 && row <= Rows && column >= 1 && column <= Columns,
            "a cursor position outside the screen");
      Row = row - 1;
      Column = column - 1;
      WrapPending = false;
    } else if (final == 'J' && parameters == "2") {
      Check(afterHome, "a screen clear that does not follow ESC [ H");
      for (auto& row : Cells) row.assign(static_cast<std::size_t>(Columns), U' ');
    } else if (final == 'K' && parameters.empty()) {
      Check(!WrapPending, "ESC [ K after a glyph in the last column");
      for (int c = Column; c < Columns; ++c)
        Cells[static_cast<std::size_t>(Row)][static_cast<std::size_t>(c)] = U' ';
    } else {
      Check(false, "a control sequence the program does not send");
    }
  }

  void Play(const std::string& s) {
    bool afterHome = false;
    for (std::size_t i = 0; i < s.size();) {
      std::size_t before = i;
      char32_t code = DecodeUtf8(s, i);
      Check(code != 0xFFFFFFFF, "output that is not UTF-8");
      Check(!(code >= 0x80 && code <= 0x9F), "a C1 control reached the terminal");
      Check(code != 0x7F, "DEL reached the terminal");
      bool home = false;
      switch (code) {
        case 0x07:
          ++Bells;
          break;
        case 0x08:
          Check(!WrapPending, "BS after a glyph in the last column");
          if (Column > 0) --Column;
          break;
        case 0x0A:
          Check(!WrapPending, "LF after a glyph in the last column");
          LineFeed();
          break;
        case 0x0D:
          Column = 0;
          WrapPending = false;
          break;
        case 0x1B:
          Escape(s, i, afterHome);
          home = s.compare(before, 3, "\x1b[H") == 0 && i == before + 3;
          break;
        default:
          Check(code >= 0x20, "a C0 control reached the terminal");
          Check(!WrapPending, "a glyph that leans on the terminal's deferred wrap");
          Cells[static_cast<std::size_t>(Row)][static_cast<std::size_t>(Column)] = code;
          if (Column + 1 < Columns)
            ++Column;
          else
            WrapPending = true;
          break;
      }
      afterHome = home;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LC_ALL", "C.UTF-8", 1);
  Sink.Keep = true;  // played on the terminal below
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Sink.Size = {1 + data[0] % 40, 1 + data[1] % 140};
  Sink.SizeChanged = true;
  ScreenForget();
  Sink.Captured.clear();
  OutputLength = 0;
  const ScreenSize screen = Sink.Size;
  Machine.Reset(screen.Rows, screen.Columns);
  StartConsole();
  // The terminal's cursor may be anywhere, a pending wrap included.
  Terminal terminal(screen.Rows, screen.Columns, data[2] % screen.Rows, data[2] % screen.Columns);

  for (std::size_t i = 3; i < size;) {
    std::uint8_t op = data[i++];
    switch (op & 7) {
      case 4:
        WriteLineEnd();
        break;
      case 5:
        ClearToEndOfLine();
        break;
      case 6:
        ClearScreen();
        break;
      case 7:
        if (op & 8) {
          EraseBack();
        } else {
          CursorPosition at = CursorAt();
          ScreenPlaceCursor(at.Row, at.Column);
        }
        break;
      default: {
        std::size_t count = 1 + (op >> 3);
        if (count > size - i) count = size - i;
        WriteText(data + i, count);
        i += count;
        break;
      }
    }
    CursorPosition at = CursorAt();
    Check(at.Row >= 0 && at.Row < Machine.Rows && at.Column >= 0 && at.Column < Machine.Columns,
          "the cursor left the screen");
  }
  CursorPosition at = CursorAt();
  ScreenPlaceCursor(at.Row, at.Column);
  OutputFlush();

  terminal.Play(Sink.Captured);
  for (int r = 0; r < Machine.Rows; ++r)
    for (int c = 0; c < Machine.Columns; ++c)
      Check(terminal.Cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] ==
                Cp437(static_cast<std::uint8_t>(
                    Machine.Cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])),
            "the terminal shows another glyph than the core meant");
  Check(terminal.Row == Machine.CursorRow && terminal.Column == Machine.CursorColumn &&
            !terminal.WrapPending,
        "the terminal's cursor is not where the core put it");
  Check(terminal.Bells == Machine.Bells, "the bells differ");
  return 0;
}
