// A model of a terminal for the fuzz targets that play the Linux screen's
// output on one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "code_page_437.h"
#include "fake_machine.h"

namespace fuzz {

// Decodes one UTF-8 sequence at i; 0xFFFFFFFF when it is not valid.
inline char32_t DecodeUtf8(const std::string& s, std::size_t& i) {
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
// Lenient, it takes a cursor position outside it, a glyph after one in the
// last column and the like as a real terminal does: while its size is not
// the one the program drew for.
struct Terminal {
  int Rows, Columns, Row, Column;
  bool WrapPending;
  int Bells = 0;
  std::vector<std::u32string> Cells;
  bool Lenient = false;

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
      Check(Lenient || (row >= 1 && row <= Rows && column >= 1 && column <= Columns),
            "a cursor position outside the screen");
      Row = std::min(std::max(row, 1), Rows) - 1;
      Column = std::min(std::max(column, 1), Columns) - 1;
      WrapPending = false;
    } else if (final == 'J' && parameters == "2") {
      Check(afterHome, "a screen clear that does not follow ESC [ H");
      for (auto& row : Cells) row.assign(static_cast<std::size_t>(Columns), U' ');
    } else if (final == 'K' && parameters.empty()) {
      Check(Lenient || !WrapPending, "ESC [ K after a glyph in the last column");
      for (int c = Column; c < Columns; ++c)
        Cells[static_cast<std::size_t>(Row)][static_cast<std::size_t>(c)] = U' ';
    } else {
      Check(false, "a control sequence the program does not send");
    }
  }

  // Another size, laid out as badly as a terminal may: every cell shows
  // what the program never sends, the cursor anywhere on it.
  void Scramble(int rows, int columns) {
    Rows = rows;
    Columns = columns;
    Cells.assign(static_cast<std::size_t>(rows),
                 std::u32string(static_cast<std::size_t>(columns), Unwritten));
    Row = std::min(Row, rows - 1);
    Column = std::min(Column, columns - 1);
    WrapPending = false;
  }
  static constexpr char32_t Unwritten = 0xFFFD;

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
          Check(Lenient || !WrapPending, "BS after a glyph in the last column");
          WrapPending = false;
          if (Column > 0) --Column;
          break;
        case 0x0A:
          Check(Lenient || !WrapPending, "LF after a glyph in the last column");
          WrapPending = false;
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
          Check(Lenient || !WrapPending, "a glyph that leans on the terminal's deferred wrap");
          if (WrapPending) {
            WrapPending = false;
            Column = 0;
            LineFeed();
          }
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

  // True when the terminal has the machine's size and every cell shows the
  // glyph of the byte the core drew there.
  bool ShowsCellsOf(const FakeMachine& machine) const {
    if (Rows != machine.Rows || Columns != machine.Columns) return false;
    for (int r = 0; r < Rows; ++r)
      for (int c = 0; c < Columns; ++c)
        if (Cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] !=
            Cp437(static_cast<std::uint8_t>(
                machine.Cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])))
          return false;
    return true;
  }
};

}  // namespace fuzz
