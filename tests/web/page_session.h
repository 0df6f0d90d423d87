// One run of the web page in a tab of headless Chromium, as the runner and
// the page's own tests drive it: keys pressed as keyboard events, files
// given to its file input, and what the page says of itself (the program
// waits for a key, the run has ended, the glyphs it has drawn).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "checks.h"
#include "chromium.h"
#include "scenario.h"

// Generous: a loaded machine may be slow, and every wait ends as soon as
// its condition holds.
constexpr int PageWaitSeconds = 180;

// The keyboard events of one key press.
struct KeyPress {
  std::string Key, Code, Text;
  int KeyCode = 0;    // Windows' virtual key code, which Chromium wants
  int Modifiers = 0;  // 1 Alt, 2 Ctrl, 8 Shift
};

// A key of the table as the page's keyboard gives it.
KeyPress PressOf(const Key& key);
// A character typed on a key of its own (any Unicode character).
KeyPress PressOf(const std::string& character);

// The page's cell and what the window holds besides the grid, in CSS
// pixels: the window for a grid of rows and columns.
struct PageMetrics {
  double CellWidth = 0, CellHeight = 0, ChromeWidth = 0, ChromeHeight = 0;

  int Width(int columns) const {
    return static_cast<int>(ChromeWidth + (columns + 0.5) * CellWidth + 0.5);
  }
  int Height(int rows) const {
    return static_cast<int>(ChromeHeight + (rows + 0.5) * CellHeight + 0.5);
  }
};
// Measured in a tab of its own.
PageMetrics MeasurePage(Chromium& browser, const std::string& url);

class PageSession {
 public:
  // The page loaded in a new tab of that viewport, and waiting at its first
  // prompt (with its bundled example in its folder).
  PageSession(Chromium& browser, const std::string& url, int width, int height);

  BrowserTab& Tab() { return *tab_; }
  // The key events pressed so far.
  int Keys() const { return keys_; }
  // Waits until the page has taken every key pressed and the program waits
  // for the next one, or has ended: "waiting" or "ended". Rows and
  // columns, when given, the grid the page must show first.
  std::string Settle(int rows = 0, int columns = 0);
  void Press(const KeyPress& press);
  // Gives the files to the page's file input, as a user picks them, and
  // waits until its folder holds them.
  void Pick(const std::vector<std::string>& paths);
  // The screen and the page's state (see page_session.cpp).
  Json Look();
  // The glyphs the page has drawn so far; waits until it has drawn at
  // least count, or the run has ended.
  long long Drawn(long long count = 0);
  static Shot ShotOf(const Json& look);

 private:
  std::unique_ptr<BrowserTab> tab_;
  int keys_ = 0;  // pressed so far
};
