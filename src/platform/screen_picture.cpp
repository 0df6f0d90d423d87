#include "platform/screen_picture.h"

void StartPicture(ScreenPicture& picture, std::uint8_t* cells, std::uint16_t* lengths, int rows,
                  int columns) {
  picture = ScreenPicture{cells, lengths, rows, columns, 0, false, false, 0, -1, 0};
}

void ClearPicture(ScreenPicture& picture) {
  picture.HandedOver = false;
  picture.Known = picture.Cells != nullptr;
  if (!picture.Known) return;
  picture.Top = 0;
  __builtin_memset(picture.Lengths, 0, static_cast<std::size_t>(picture.Rows) * sizeof(std::uint16_t));
  MarkChanged(picture, 0, picture.Rows - 1);
}

void PictureClearToEnd(ScreenPicture& picture, int row, int column) {
  if (!picture.Known) return;
  std::uint16_t& length = picture.Lengths[PictureRing(picture, row)];
  if (length > column) length = static_cast<std::uint16_t>(column);
  MarkChanged(picture, row, row);
}

void HandOverPicture(ScreenPicture& picture) {
  picture.Known = false;
  picture.HandedOver = true;
  picture.ChangedFirst = 0;
  picture.ChangedLast = -1;
}

int PictureShownLength(const ScreenPicture& picture, int row) {
  const std::uint8_t* cells = PictureRow(picture, row);
  int length = PictureRowLength(picture, row);
  while (length > 0 && (cells[length - 1] == ' ' || cells[length - 1] == 0)) --length;
  return length;
}

int CarryPicture(const ScreenPicture& from, ScreenPicture& to, int cursorRow) {
  to.Top = 0;
  to.HandedOver = from.HandedOver;
  to.Known = from.Known && to.Cells != nullptr;
  if (!to.Known) return 0;
  int shift = cursorRow > to.Rows - 1 ? cursorRow - (to.Rows - 1) : 0;
  int kept = from.Rows - shift < to.Rows ? from.Rows - shift : to.Rows;
  for (int row = 0; row < to.Rows; ++row) {
    int length = 0;
    if (row < kept) {
      length = PictureRowLength(from, row + shift);
      if (length > to.Columns) length = to.Columns;
      __builtin_memcpy(to.Cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(to.Columns),
                       PictureRow(from, row + shift), static_cast<std::size_t>(length));
    }
    to.Lengths[row] = static_cast<std::uint16_t>(length);
  }
  to.ChangedFirst = 0;
  to.ChangedLast = to.Rows - 1;
  return shift;
}
