// The screen as the core means it: a grid of bytes that the platform's screen
// primitives change, each checked to stay inside the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct ScreenModel {
  int Rows = 25;
  int Columns = 80;
  std::vector<std::string> Cells;  // Rows strings of Columns bytes
  int CursorRow = 0;               // where ScreenPlaceCursor last put it
  int CursorColumn = 0;
  int Bells = 0;

  void Reset(int rows, int columns);
  void Put(int row, int column, const std::uint8_t* bytes, std::size_t count);
  void ScrollUp();
  void Clear();
  void ClearToEnd(int row, int column);
  void PlaceCursor(int row, int column);
};
extern ScreenModel Screen;

}  // namespace fuzz
