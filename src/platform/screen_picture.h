// The picture of the screen a platform keeps: what the core drew, one byte a
// cell (the byte shown; its glyph is made when it is drawn), kept so that it
// can be shown later or drawn again.
//
// Invariants:
//  - Rows rows of Columns cells are kept as a ring: screen row r is ring row
//    (Top + r) mod Rows, so a scroll moves no cells;
//  - a ring row holds Lengths[ring] cells from its start; those after them are
//    blank, whatever their bytes;
//  - the screen rows ChangedFirst..ChangedLast (none while ChangedLast is
//    below ChangedFirst) hold cells the screen does not show yet; the rows
//    in between may have changed or not. The marks are the caller's to set,
//    for a screen that shows the picture later; one that draws at once
//    leaves them;
//  - until the first clear, and from a hand-over until the next clear, the
//    picture is not what the screen shows (Known is false): nothing is kept.
//
// What a resize keeps (CarryPicture): the rows that end at the cursor's row
// stay, as many as the new height holds, from the top; each is cut at the
// new width. What falls off is gone. The cursor keeps its row in the picture
// and its column, cut to the width.
//
// How often changes are shown during a long listing (PictureShowDue): a
// scroll changes every row, and the rows are shown once the caller's
// interval has passed since they were last shown, so a listing costs one
// screen's worth a while, not one a line.
//
// The caller owns the storage (the cells and the lengths), sized as it likes:
// a fixed buffer, or one that follows the terminal.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScreenPicture {
  std::uint8_t* Cells;     // Rows * Columns bytes, the caller's
  std::uint16_t* Lengths;  // Rows of them, the caller's
  int Rows;
  int Columns;
  int Top;  // the ring row that is screen row 0
  bool Known;
  // The console writes on the screen itself (it echoes typed text) until the
  // next clear.
  bool HandedOver;
  int ChangedFirst;
  int ChangedLast;
  std::uint32_t ShownAt;  // the caller's clock when the changes were last shown
};

// Takes storage for rows x columns. Nothing is known until the first clear.
void StartPicture(ScreenPicture& picture, std::uint8_t* cells, std::uint16_t* lengths, int rows,
                  int columns);

// The ring row of screen row row.
inline int PictureRing(const ScreenPicture& picture, int row) {
  int at = picture.Top + row;
  return at < picture.Rows ? at : at - picture.Rows;
}

// The cells of screen row row.
inline std::uint8_t* PictureRow(const ScreenPicture& picture, int row) {
  return picture.Cells + static_cast<std::size_t>(PictureRing(picture, row)) *
                             static_cast<std::size_t>(picture.Columns);
}

inline int PictureRowLength(const ScreenPicture& picture, int row) {
  return picture.Lengths[PictureRing(picture, row)];
}

// With nothing changed, ChangedFirst is past every row, so one mark is two
// comparisons.
constexpr int NoneChanged = 0x7FFF;

inline void MarkRowChanged(ScreenPicture& picture, int row) {
  if (row < picture.ChangedFirst) picture.ChangedFirst = row;
  if (row > picture.ChangedLast) picture.ChangedLast = row;
}

inline void MarkAllChanged(ScreenPicture& picture) {
  picture.ChangedFirst = 0;
  picture.ChangedLast = picture.Rows - 1;
}

inline bool PictureChanged(const ScreenPicture& picture) {
  return picture.ChangedLast >= picture.ChangedFirst;
}

// The rows were shown at the caller's time now: nothing is left to show.
inline void MarkShown(ScreenPicture& picture, std::uint32_t now) {
  picture.ChangedFirst = NoneChanged;
  picture.ChangedLast = -1;
  picture.ShownAt = now;
}

// True when something is left to show and every has passed since the last
// show, on the caller's clock (which may wrap).
inline bool PictureShowDue(const ScreenPicture& picture, std::uint32_t now, std::uint32_t every) {
  return PictureChanged(picture) && now - picture.ShownAt >= every;
}

// Takes count cells at (row, column) onwards, which fit on the row, and
// returns them for the caller to fill; nullptr while nothing is known. A
// caller that copies the bytes there as it draws them reads them once.
inline std::uint8_t* PicturePlace(ScreenPicture& picture, int row, int column, std::size_t count) {
  if (!picture.Known) return nullptr;
  int ring = PictureRing(picture, row);
  std::uint8_t* cells =
      picture.Cells + static_cast<std::size_t>(ring) * static_cast<std::size_t>(picture.Columns);
  int length = picture.Lengths[ring];
  if (column > length)
    __builtin_memset(cells + length, ' ', static_cast<std::size_t>(column - length));
  int end = column + static_cast<int>(count);
  if (end > length) picture.Lengths[ring] = static_cast<std::uint16_t>(end);
  return cells + column;
}

// count bytes at (row, column) onwards; they fit on the row.
inline void PicturePut(ScreenPicture& picture, int row, int column, const std::uint8_t* bytes,
                       std::size_t count) {
  if (picture.Known) __builtin_memcpy(PicturePlace(picture, row, column, count), bytes, count);
}

// The top row leaves; its cells come back as the new, blank bottom row.
inline void PictureScrollUp(ScreenPicture& picture) {
  if (!picture.Known) return;
  picture.Lengths[picture.Top] = 0;
  picture.Top = picture.Top + 1 == picture.Rows ? 0 : picture.Top + 1;
}

// Blanks every row; the picture is known from now on, if it has storage.
inline void ClearPicture(ScreenPicture& picture) {
  picture.HandedOver = false;
  picture.Known = picture.Cells != nullptr;
  if (!picture.Known) return;
  picture.Top = 0;
  __builtin_memset(picture.Lengths, 0,
                   static_cast<std::size_t>(picture.Rows) * sizeof(std::uint16_t));
}

// Blanks row from column to its end.
inline void PictureClearToEnd(ScreenPicture& picture, int row, int column) {
  if (!picture.Known) return;
  std::uint16_t& length = picture.Lengths[PictureRing(picture, row)];
  if (length > column) length = static_cast<std::uint16_t>(column);
}

// Someone else draws on the screen from now on, until the next clear.
inline void HandOverPicture(ScreenPicture& picture) {
  picture.Known = false;
  picture.HandedOver = true;
  MarkShown(picture, picture.ShownAt);
}

// The row's cells up to its last one that is neither blank nor NUL.
int PictureShownLength(const ScreenPicture& picture, int row);

// Carries from over into to, a picture of another size (fresh storage), by
// the rule of what a resize keeps, the cursor on cursorRow. Returns the rows
// that fell off the top: the cursor's new row is cursorRow less them. Every
// row of to is marked changed: all of it is to be drawn.
int CarryPicture(const ScreenPicture& from, ScreenPicture& to, int cursorRow);
