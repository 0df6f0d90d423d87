// The screen: a picture of what the core drew, kept in the module's memory
// and drawn by the page row by row before each wait, and every now and then
// during a long listing. The page's grid follows its window; a new size is
// taken at the next ScreenSync, the picture carried over by the rule of what
// a resize keeps.
#include "platform/code_page_437.h"
#include "platform/screen_picture.h"
#include "platform/web/web_platform.h"

namespace {

// The largest grid kept: a window that holds more shows this much.
constexpr int MostRows = 200;
constexpr int MostColumns = 400;

// Two storages, so that a resize carries the picture from one into the other.
std::uint8_t Cells[2][MostRows * MostColumns];
std::uint16_t Lengths[2][MostRows];
int Held;
ScreenPicture Picture;

// The grid as taken from the page, and the page's numbers it came from.
ScreenSize Size = DefaultScreenSize;
int SeenRows, SeenColumns;
bool GridChanged;

// Where the cursor was last shown.
int ShownRow, ShownColumn;

// The console's echo holds the screen (text typed as the standard input):
// its own cursor, until the next clear.
bool Echoed;
int EchoAtRow, EchoAtColumn;

// A listing looks at the clock once in this many scrolls, and shows what
// is pending once this long has passed since the last show, or once this
// many scrolls have, however fast the machine: a long listing is always
// seen going by, and the break key taken in it.
constexpr unsigned ScrollsBetweenLooks = 64;
constexpr std::uint32_t ShowEveryMs = 40;
constexpr unsigned ScrollsBetweenShows = 65536;
unsigned Scrolls;
unsigned ScrollsShown;

int Within(int value, int most) { return value < 1 ? 1 : value > most ? most : value; }

// Takes the page's size; returns the rows that fell off the top above
// cursorRow. The echo cursor goes with its rows.
int TakeSize(int cursorRow) {
  SeenRows = Page.Rows;
  SeenColumns = Page.Columns;
  Size = {Within(SeenRows, MostRows), Within(SeenColumns, MostColumns)};
  int other = 1 - Held;
  ScreenPicture carried;
  StartPicture(carried, Cells[other], Lengths[other], Size.Rows, Size.Columns);
  int shift = CarryPicture(Picture, carried, cursorRow);
  Picture = carried;
  Held = other;
  GridChanged = true;
  if (Echoed) {
    EchoAtRow = EchoAtRow - shift < 0 ? 0 : EchoAtRow - shift;
    if (EchoAtColumn >= Size.Columns) EchoAtColumn = Size.Columns - 1;
  }
  return shift;
}

// Hands the page every row that changed since the last show.
void ShowRows() {
  if (GridChanged) {
    PageGrid(Size.Rows, Size.Columns);
    GridChanged = false;
    MarkAllChanged(Picture);
  }
  for (int row = Picture.ChangedFirst; row <= Picture.ChangedLast; ++row)
    PageRow(row, PictureRow(Picture, row), PictureShownLength(Picture, row));
  MarkShown(Picture, PageClock());
}

// Everything pending shown, the visible cursor at (row, column).
void ShowScreen(int row, int column) {
  ShowRows();
  PageCursor(row, column);
}

void EchoDown() {
  if (EchoAtRow + 1 < Size.Rows) {
    ++EchoAtRow;
  } else {
    PictureScrollUp(Picture);
    MarkAllChanged(Picture);
  }
}

}  // namespace

volatile PageState Page;

void PlatformStart() {
  Page.Glyphs = CodePage437;
  StartPicture(Picture, Cells[0], Lengths[0], Size.Rows, Size.Columns);
  // The page's screen starts blank: the picture is what it shows.
  ClearPicture(Picture);
  TakeSize(0);
}

bool SizeChanged() { return Page.Rows != SeenRows || Page.Columns != SeenColumns; }

ScreenFrame ScreenSync(int row, int) {
  bool redrawn = false;
  if (SizeChanged()) {
    TakeSize(Echoed ? EchoAtRow : row);
    redrawn = true;
  }
  return {Size, redrawn, Echoed};
}

void ScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  PicturePut(Picture, row, column, bytes, count);
  MarkRowChanged(Picture, row);
}

void ScreenScrollUp() {
  PictureScrollUp(Picture);
  MarkAllChanged(Picture);
  // A long listing is seen going by, and the page takes its events (a new
  // size, the break key) meanwhile.
  if (++Scrolls % ScrollsBetweenLooks == 0 && (Scrolls - ScrollsShown >= ScrollsBetweenShows ||
                                               PictureShowDue(Picture, PageClock(), ShowEveryMs))) {
    ScrollsShown = Scrolls;
    ShowRows();
    PageCursor(-1, 0);
    PagePause();
  }
}

void ScreenClear() {
  ClearPicture(Picture);
  MarkAllChanged(Picture);
  Echoed = false;
}

void ScreenClearToEnd(int row, int column) {
  PictureClearToEnd(Picture, row, column);
  MarkRowChanged(Picture, row);
}

void ScreenBell() { PageBell(); }

void ScreenShow(int row, int column) {
  ShownRow = row;
  ShownColumn = column;
  if (Echoed)
    ShowScreen(EchoAtRow, EchoAtColumn);
  else
    ShowScreen(row, column);
}

void ScreenEcho(const std::uint8_t* bytes, std::size_t count) {
  Echo(bytes, count);
  ShowScreen(EchoAtRow, EchoAtColumn);
}

void StartEcho() {
  Echoed = true;
  EchoAtRow = ShownRow;
  EchoAtColumn = ShownColumn;
}

void Echo(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = bytes[i];
    if (byte == CarriageReturn) {
      EchoAtColumn = 0;
    } else if (byte == LineFeed) {
      EchoDown();
    } else {
      ScreenPut(EchoAtRow, EchoAtColumn, &byte, 1);
      if (++EchoAtColumn == Size.Columns) {
        EchoAtColumn = 0;
        EchoDown();
      }
    }
  }
}

void EchoBack() {
  if (EchoAtColumn > 0) {
    --EchoAtColumn;
  } else if (EchoAtRow > 0) {
    --EchoAtRow;
    EchoAtColumn = Size.Columns - 1;
  }
  static const std::uint8_t blank = ' ';
  ScreenPut(EchoAtRow, EchoAtColumn, &blank, 1);
}

int EchoResize() { return TakeSize(EchoAtRow); }

int EchoRow() { return EchoAtRow; }
int EchoColumn() { return EchoAtColumn; }

void EchoTo(int row, int column) {
  EchoAtRow = row;
  EchoAtColumn = column < Size.Columns ? column : Size.Columns - 1;
  ScreenClearToEnd(EchoAtRow, EchoAtColumn);
}

void ShowEcho() { ShowScreen(EchoAtRow, EchoAtColumn); }
