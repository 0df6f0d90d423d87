/*
 * Keeps a grid of bytes that writes, clears and scrolls change without moving the cursor, which
 * only Reset and PlaceCursor set here. Reset has to run first: Cells starts empty although Rows
 * and Columns already say 25 by 80, and the bounds are tested against those two numbers.
 */
#include "screen_model.h"

#include "machine.h"

namespace fuzz {

ScreenModel Screen;

void ScreenModel::Reset(int rows, int columns) {
  Rows = rows;
  Columns = columns;
  Cells.assign(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), ' '));
  CursorRow = CursorColumn = 0;
  Bells = 0;
}

void ScreenModel::Put(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  // A run may fill the last column but not pass it: with 80 columns, 2 bytes at column 78 fit and
  // 3 do not.
  Check(row >= 0 && row < Rows && column >= 0 && count > 0 &&
            static_cast<std::size_t>(column) + count <= static_cast<std::size_t>(Columns),
        "ScreenPut outside the screen");
  for (std::size_t i = 0; i < count; ++i)
    Cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column) + i] =
        static_cast<char>(bytes[i]);
}

void ScreenModel::ScrollUp() {
  // One row leaves at the top and a blank one joins at the bottom, so Cells keeps its Rows
  // strings.
  Cells.erase(Cells.begin());
  Cells.push_back(std::string(static_cast<std::size_t>(Columns), ' '));
}

void ScreenModel::Clear() {
  for (auto& row : Cells) row.assign(static_cast<std::size_t>(Columns), ' ');
}

void ScreenModel::ClearToEnd(int row, int column) {
  Check(row >= 0 && row < Rows && column >= 0 && column < Columns,
        "ScreenClearToEnd outside the screen");
  auto& cells = Cells[static_cast<std::size_t>(row)];
  for (int c = column; c < Columns; ++c) cells[static_cast<std::size_t>(c)] = ' ';
}

void ScreenModel::PlaceCursor(int row, int column) {
  Check(row >= 0 && row < Rows && column >= 0 && column < Columns,
        "ScreenPlaceCursor outside the screen");
  CursorRow = row;
  CursorColumn = column;
}

}  // namespace fuzz
