/*
 * Carries a picture across a resize by copying rows out of the old ring into fresh storage, and
 * measures a row's visible length.
 */
#include "platform/screen_picture.h"

void StartPicture(ScreenPicture& picture, std::uint8_t* cells, std::uint16_t* lengths, int rows,
                  int columns) {
  picture.Cells = cells;
  picture.Lengths = lengths;
  picture.Rows = rows;
  picture.Columns = columns;
  picture.Top = 0;
  picture.Known = false;
  picture.HandedOver = false;
  MarkShown(picture, 0);
}

int PictureShownLength(const ScreenPicture& picture, int row) {
  const std::uint8_t* cells = PictureRow(picture, row);
  int length = PictureRowLength(picture, row);
  while (length > 0 && (cells[length - 1] == ' ' || cells[length - 1] == 0)) --length;
  return length;
}

int CarryPicture(const ScreenPicture& from, ScreenPicture& to, int cursorRow) {
  // Ring row equals screen row in the new picture, so the loop below can index Cells and Lengths
  // by row.
  to.Top = 0;
  to.HandedOver = from.HandedOver;
  to.Known = from.Known && to.Cells != nullptr;
  if (!to.Known) return 0;
  // From 50 rows to 25 with the cursor on row 30, shift is 6, kept is 25 and the cursor lands on
  // row 24.
  int shift = cursorRow > to.Rows - 1 ? cursorRow - (to.Rows - 1) : 0;
  int kept = from.Rows - shift < to.Rows ? from.Rows - shift : to.Rows;
  for (int row = 0; row < to.Rows; ++row) {
    int length = 0;
    if (row < kept) {
      length = PictureRowLength(from, row + shift);
      if (length > to.Columns) length = to.Columns;
      __builtin_memcpy(
          to.Cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(to.Columns),
          PictureRow(from, row + shift), static_cast<std::size_t>(length));
    }
    // Rows past kept get 0, which blanks them whatever the storage holds.
    to.Lengths[row] = static_cast<std::uint16_t>(length);
  }
  MarkAllChanged(to);
  return shift;
}
