// The screen of a port that draws from its picture (screen_picture.h) and
// shows the rows that changed later: at each ScreenShow, and once a tick of
// the machine's clock while a long listing scrolls. While the picture is
// not known (no room for it, or the console writes on the screen itself
// until the next clear), every call goes straight to the screen.
//
// The body is the same for every such port; the machine's side is Machine,
// a type whose static functions draw on the screen:
//
//   ShowRows(first, last)            screen rows first..last of the
//                                    picture, each whole: its cells, then
//                                    blanks to the end of the row
//   PutDirect(row, column, bytes, n) n glyphs at (row, column) on, which
//                                    fit on the row
//   BlankDirect(row, column, n)      n blanks from (row, column) on, row
//                                    after row
//   ScrollUpDirect()                 every row up one, the bottom one blank
//   PlaceCursor(row, column)         the visible cursor
//   Clock()                          one tick for each interval between two
//                                    shows of a long listing
//
// The port keeps the picture (StartPicture, and CarryPicture when the size
// changes) and forwards ScreenPut, ScreenScrollUp, ScreenClear,
// ScreenClearToEnd and ScreenShow to the body; the compiler makes one
// piece of them, with no call between the two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/screen_picture.h"

template <typename Machine>
struct PictureScreen {
  // Shows what is not shown yet.
  static void Show(ScreenPicture& picture) {
    if (PictureChanged(picture)) Machine::ShowRows(picture.ChangedFirst, picture.ChangedLast);
    MarkShown(picture, Machine::Clock());
  }

  // The console writes on the screen itself from now on (it echoes typed
  // text), until the next clear: shown first, then written straight.
  static void HandOver(ScreenPicture& picture) {
    Show(picture);
    HandOverPicture(picture);
  }

  static void Put(ScreenPicture& picture, int row, int column, const std::uint8_t* bytes,
                  std::size_t count) {
    if (!picture.Known) return Machine::PutDirect(row, column, bytes, count);
    PicturePut(picture, row, column, bytes, count);
    MarkRowChanged(picture, row);
  }

  static void ScrollUp(ScreenPicture& picture) {
    if (!picture.Known) return Machine::ScrollUpDirect();
    PictureScrollUp(picture);
    MarkAllChanged(picture);
    if (PictureShowDue(picture, Machine::Clock(), 1)) Show(picture);
  }

  static void Clear(ScreenPicture& picture) {
    ClearPicture(picture);
    if (!picture.Known) return Machine::BlankDirect(0, 0, picture.Rows * picture.Columns);
    MarkAllChanged(picture);
  }

  static void ClearToEnd(ScreenPicture& picture, int row, int column) {
    if (!picture.Known) return Machine::BlankDirect(row, column, picture.Columns - column);
    PictureClearToEnd(picture, row, column);
    MarkRowChanged(picture, row);
  }

  // Everything drawn so far visible, the cursor at (row, column); while the
  // console echoes, its cursor stays where the echo left it.
  static void ShowAt(ScreenPicture& picture, int row, int column) {
    Show(picture);
    if (!picture.HandedOver) Machine::PlaceCursor(row, column);
  }
};
