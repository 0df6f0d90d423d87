/*
 * Computes the screen to expect for a file's bytes. ModelLoad splits them into lines, ModelDelete
 * and ModelInsert edit that vector in place, and ModelListing plays the result through a small
 * grid of cells with a cursor. Both edits count lines from 1.
 */
#include "model.h"

#include <climits>

#include "code_page_437.h"
#include "line_rules.h"
#include "utf8.h"

namespace {

const std::uint8_t Inserted[] = "This string to be inserted before line specified";

}  // namespace

std::vector<Line> ModelLoad(const std::vector<std::uint8_t>& text) {
  std::vector<Line> lines;
  oracle::ForEachLine(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                      [&](std::string_view line) { lines.emplace_back(line.begin(), line.end()); });
  return lines;
}

void ModelDelete(std::vector<Line>& lines, long n) {
  // Line numbers are 16-bit; a number outside names no line.
  if (n < 1 || n > SHRT_MAX || static_cast<std::size_t>(n) > lines.size()) return;
  lines.erase(lines.begin() + (n - 1));
}

void ModelInsert(std::vector<Line>& lines, long n) {
  // sizeof counts the closing NUL, which the - 1 keeps out of the line.
  Line text(Inserted, Inserted + sizeof Inserted - 1);
  std::size_t at;
  // With 3 lines, n = 2 goes in at index 1, before the second line; n = 4 goes to index 3, the
  // end, and so does any larger n.
  if (n <= 1)
    at = 0;
  else if (n > SHRT_MAX || static_cast<std::size_t>(n - 1) > lines.size())
    at = lines.size();
  else
    at = static_cast<std::size_t>(n - 1);
  lines.insert(lines.begin() + static_cast<long>(at), std::move(text));
}

ModelScreen ModelListing(const std::vector<Line>& lines, int rows, int columns) {
  std::vector<std::vector<std::uint32_t>> cells(
      static_cast<std::size_t>(rows),
      std::vector<std::uint32_t>(static_cast<std::size_t>(columns), ' '));
  int row = 0, column = 0, bells = 0;
  auto down = [&] {
    if (row + 1 < rows) {
      ++row;
    } else {
      cells.erase(cells.begin());
      cells.emplace_back(static_cast<std::size_t>(columns), ' ');
    }
  };
  auto put = [&](std::uint8_t byte) {
    switch (byte) {
      case 0x07:
        ++bells;
        return;
      case 0x08:
        if (column > 0) --column;
        return;
      case 0x0D:
        column = 0;
        return;
      case 0x0A:
        down();
        return;
      default:
        break;
    }
    cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = Cp437(byte);
    // The wrap comes at once, so a line of exactly columns characters moves down here and again at
    // its line feed, which leaves a blank row after it.
    if (++column == columns) {
      column = 0;
      down();
    }
  };
  for (const Line& line : lines) {
    for (std::uint8_t byte : line) put(byte);
    put('\r');
    put('\n');
  }
  ModelScreen screen;
  for (auto& cellRow : cells) {
    std::string text;
    for (std::uint32_t code : cellRow) AppendUtf8(text, code);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    screen.Rows.push_back(std::move(text));
  }
  screen.CursorRow = row;
  screen.CursorColumn = column;
  screen.Bells = bells;
  return screen;
}
