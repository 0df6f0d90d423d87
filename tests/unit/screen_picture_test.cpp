// The picture of the screen every platform keeps: the ring, the change marks,
// when changes are due to be shown, and what a resize keeps.
#include "platform/screen_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A picture with its own storage, as a platform gives it.
struct Held {
  std::vector<std::uint8_t> Cells;
  std::vector<std::uint16_t> Lengths;
  ScreenPicture Picture{};

  Held(int rows, int columns, bool storage = true)
      : Cells(static_cast<std::size_t>(rows * columns), 0xEE),
        Lengths(static_cast<std::size_t>(rows), 0xEEEE) {
    StartPicture(Picture, storage ? Cells.data() : nullptr, Lengths.data(), rows, columns);
  }

  void Put(int row, int column, const std::string& text) {
    PicturePut(Picture, row, column, reinterpret_cast<const std::uint8_t*>(text.data()),
               text.size());
  }

  // Row as the screen shows it: its cells up to its length.
  std::string Row(int row) const {
    const std::uint8_t* cells = PictureRow(Picture, row);
    return std::string(cells, cells + PictureRowLength(Picture, row));
  }

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 0; row < Picture.Rows; ++row) rows.push_back(Row(row));
    return rows;
  }
};

TEST(ScreenPictureTest, NothingIsKeptUntilTheFirstClearNorAfterAHandOver) {
  Held held(3, 10);
  held.Put(0, 0, "early");
  EXPECT_FALSE(held.Picture.Known);
  EXPECT_FALSE(PictureChanged(held.Picture));
  ClearPicture(held.Picture);
  EXPECT_TRUE(held.Picture.Known);
  EXPECT_EQ(held.Rows(), (std::vector<std::string>{"", "", ""}));
  held.Put(1, 0, "kept");
  HandOverPicture(held.Picture);
  EXPECT_FALSE(held.Picture.Known);
  EXPECT_TRUE(held.Picture.HandedOver);
  EXPECT_FALSE(PictureChanged(held.Picture));  // shown before it was handed over
  ClearPicture(held.Picture);
  EXPECT_FALSE(held.Picture.HandedOver);
  EXPECT_EQ(held.Row(1), "");

  Held none(3, 10, false);  // no storage could be had: never known
  ClearPicture(none.Picture);
  EXPECT_FALSE(none.Picture.Known);
}

TEST(ScreenPictureTest, RowsAreARingAndAScrollBlanksTheNewBottomRow) {
  Held held(3, 6);
  ClearPicture(held.Picture);
  held.Put(0, 0, "one");
  held.Put(1, 0, "two");
  held.Put(2, 0, "three");
  PictureScrollUp(held.Picture);
  EXPECT_EQ(held.Rows(), (std::vector<std::string>{"two", "three", ""}));
  held.Put(2, 0, "four");
  PictureScrollUp(held.Picture);
  PictureScrollUp(held.Picture);
  PictureScrollUp(held.Picture);  // once round the ring
  EXPECT_EQ(held.Rows(), (std::vector<std::string>{"", "", ""}));
  held.Put(1, 0, "five");
  EXPECT_EQ(held.Rows(), (std::vector<std::string>{"", "five", ""}));
}

TEST(ScreenPictureTest, APutPastARowsEndBlanksTheGapAndAClearCutsTheRow) {
  Held held(2, 10);
  ClearPicture(held.Picture);
  held.Put(0, 0, "abcdef");
  PictureClearToEnd(held.Picture, 0, 2);
  EXPECT_EQ(held.Row(0), "ab");
  held.Put(0, 5, "xy");  // the cells between, old bytes once, are blank
  EXPECT_EQ(held.Row(0), "ab   xy");
  held.Put(0, 1, "Q");
  EXPECT_EQ(held.Row(0), "aQ   xy");
  // Shown to its last glyph that is neither blank nor NUL.
  held.Put(1, 0, std::string("a b \0 ", 6));
  EXPECT_EQ(PictureShownLength(held.Picture, 1), 3);
}

TEST(ScreenPictureTest, ChangesAreMarkedByRowAndShownOnceTheIntervalHasPassed) {
  Held held(5, 10);
  ClearPicture(held.Picture);
  EXPECT_FALSE(PictureChanged(held.Picture));            // the marks are the caller's
  EXPECT_FALSE(PictureShowDue(held.Picture, 5000, 50));  // nothing to show
  MarkRowChanged(held.Picture, 3);
  MarkRowChanged(held.Picture, 1);
  MarkRowChanged(held.Picture, 2);
  EXPECT_EQ(held.Picture.ChangedFirst, 1);
  EXPECT_EQ(held.Picture.ChangedLast, 3);
  MarkShown(held.Picture, 1000);
  EXPECT_FALSE(PictureChanged(held.Picture));
  MarkAllChanged(held.Picture);
  EXPECT_EQ(held.Picture.ChangedFirst, 0);
  EXPECT_EQ(held.Picture.ChangedLast, 4);
  EXPECT_FALSE(PictureShowDue(held.Picture, 1049, 50));
  EXPECT_TRUE(PictureShowDue(held.Picture, 1050, 50));
  // The caller's clock may wrap.
  MarkShown(held.Picture, 0xFFFFFFF0u);
  MarkRowChanged(held.Picture, 0);
  EXPECT_FALSE(PictureShowDue(held.Picture, 0x10u, 50));
  EXPECT_TRUE(PictureShowDue(held.Picture, 0x30u, 50));
}

// What a resize keeps: the rows that end at the cursor's row stay, as many as
// the new height holds, from the top; each is cut at the new width.
TEST(ScreenPictureTest, AResizeKeepsTheRowsThatEndAtTheCursorsRow) {
  struct Case {
    const char* Name;
    int Rows, Columns, CursorRow, NewRows, NewColumns;
    int Shift;
    std::vector<std::string> Kept;
  };
  const std::vector<std::string> shown{"row 0", "row 1 is longer", "row 2", "row 3"};
  const Case cases[] = {
      {"taller and wider",
       4,
       16,
       3,
       6,
       20,
       0,
       {"row 0", "row 1 is longer", "row 2", "row 3", "", ""}},
      {"shorter, cursor at the bottom", 4, 16, 3, 2, 16, 2, {"row 2", "row 3"}},
      {"shorter, cursor above the new bottom", 4, 16, 1, 2, 16, 0, {"row 0", "row 1 is longer"}},
      {"shorter, cursor just below it", 4, 16, 2, 2, 16, 1, {"row 1 is longer", "row 2"}},
      {"narrower", 4, 16, 3, 4, 5, 0, {"row 0", "row 1", "row 2", "row 3"}},
      {"one cell", 4, 16, 3, 1, 1, 3, {"r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Held from(c.Rows, c.Columns);
    ClearPicture(from.Picture);
    PictureScrollUp(from.Picture);  // the ring does not start at its first row
    for (int row = 0; row < c.Rows; ++row) from.Put(row, 0, shown[static_cast<std::size_t>(row)]);
    Held to(c.NewRows, c.NewColumns);
    EXPECT_EQ(CarryPicture(from.Picture, to.Picture, c.CursorRow), c.Shift);
    EXPECT_TRUE(to.Picture.Known);
    EXPECT_EQ(to.Rows(), c.Kept);
    EXPECT_EQ(to.Picture.ChangedFirst, 0);
    EXPECT_EQ(to.Picture.ChangedLast, c.NewRows - 1);
  }
}

TEST(ScreenPictureTest, AResizeOfAPictureNotKnownKeepsNothingAndAHandOverStays) {
  Held from(4, 10);
  HandOverPicture(from.Picture);
  Held to(6, 20);
  EXPECT_EQ(CarryPicture(from.Picture, to.Picture, 3), 0);
  EXPECT_FALSE(to.Picture.Known);
  EXPECT_TRUE(to.Picture.HandedOver);
  EXPECT_FALSE(PictureChanged(to.Picture));

  Held known(4, 10);
  ClearPicture(known.Picture);
  Held without(6, 20, false);  // no storage for the new size
  CarryPicture(known.Picture, without.Picture, 3);
  EXPECT_FALSE(without.Picture.Known);
}

}  // namespace
