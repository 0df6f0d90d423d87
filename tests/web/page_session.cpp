/*
 * Drives the web page through its tab: key presses and files go in as DevTools commands, and the
 * page's state comes back from scripts run on its linelist object. Press counts the keys it sends,
 * and Settle hands that count to the page, so a caller that presses and then settles sees the
 * screen after its last key. Look takes a snapshot without waiting, and ShotOf reduces it to what
 * the scenario checks compare.
 */
#include "page_session.h"

#include <filesystem>

KeyPress PressOf(const Key& key) {
  struct Named {
    const char* Key;
    int KeyCode;
    const char* Text;
  };
  // Indexed by key.Name, so the rows must stand in the order of KeyName. Only Enter carries text;
  // the others type nothing.
  static const Named Names[KeyNames] = {
      {"Enter", 13, "\r"}, {"Escape", 27, ""},    {"Backspace", 8, ""},   {"Tab", 9, ""},
      {"ArrowUp", 38, ""}, {"ArrowDown", 40, ""}, {"ArrowRight", 39, ""}, {"ArrowLeft", 37, ""},
      {"Home", 36, ""},    {"End", 35, ""},       {"Insert", 45, ""},     {"Delete", 46, ""},
      {"PageUp", 33, ""},  {"PageDown", 34, ""},  {"F1", 112, ""},        {"F2", 113, ""},
      {"F3", 114, ""},     {"F4", 115, ""},       {"F5", 116, ""},        {"F6", 117, ""},
      {"F7", 118, ""},     {"F8", 119, ""},       {"F9", 120, ""},        {"F10", 121, ""},
      {"F11", 122, ""},    {"F12", 123, ""},
  };
  if (key.Kind == Key::Named) {
    const Named& named = Names[static_cast<int>(key.Name)];
    return {named.Key, named.Key, named.Text, named.KeyCode, 0};
  }
  KeyPress press = PressOf(std::string(1, key.Char));
  if (key.Kind == Key::Ctrl || key.Kind == Key::Alt) {
    // With Ctrl or Alt a letter key gives its small letter and types nothing.
    if (press.Key[0] >= 'A' && press.Key[0] <= 'Z')
      press.Key[0] = static_cast<char>(press.Key[0] | 0x20);
    // Replaces the Shift that a capital brought: Ctrl with 'C' starts as key "C", code 67,
    // modifiers 8 and ends as key "c", code 67, modifiers 2, without text.
    press.Modifiers = key.Kind == Key::Ctrl ? 2 : 1;
    press.Text.clear();
  }
  return press;
}

KeyPress PressOf(const std::string& character) {
  KeyPress press{character, "", character, 0, 0};
  // A character of several UTF-8 bytes, such as é, has only its key and text, with no code and key
  // code 0.
  if (character.size() != 1) return press;
  char c = character[0];
  char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (upper >= 'A' && upper <= 'Z') {
    press.Code = std::string("Key") + upper;
    // The key code is the capital's ASCII value for both cases: "a" and "A" both give KeyA and 65,
    // and only "A" adds Shift.
    press.KeyCode = upper;
    if (c == upper) press.Modifiers = 8;
  } else if (c >= '0' && c <= '9') {
    press.Code = std::string("Digit") + c;
    press.KeyCode = c;
  } else if (c == ' ') {
    press.Code = "Space";
    press.KeyCode = 32;
  }
  return press;
}

PageMetrics MeasurePage(Chromium& browser, const std::string& url) {
  BrowserTab tab(browser, url, 800, 600);
  Json m = tab.Evaluate("linelist.metrics()");
  // The values go in by position, so they must keep the order of PageMetrics' fields.
  return {m["cellWidth"].Value, m["cellHeight"].Value, m["chromeWidth"].Value,
          m["chromeHeight"].Value};
}

PageSession::PageSession(Chromium& browser, const std::string& url, int width, int height)
    : tab_(std::make_unique<BrowserTab>(browser, url, width, height)) {}

std::string PageSession::Settle(int rows, int columns) {
  // After three presses Settle(25, 80) runs linelist.settled(3, 25, 80); Evaluate awaits the
  // promise, and the state is read only once it resolves.
  return tab_
      ->Evaluate("linelist.settled(" + std::to_string(keys_) + ", " + std::to_string(rows) + ", " +
                     std::to_string(columns) + ").then(() => linelist.state)",
                 PageWaitSeconds)
      .Text;
}

void PageSession::Press(const KeyPress& press) {
  std::string common = "\"key\":" + JsonText(press.Key) + ",\"code\":" + JsonText(press.Code) +
                       ",\"windowsVirtualKeyCode\":" + std::to_string(press.KeyCode) +
                       ",\"modifiers\":" + std::to_string(press.Modifiers);
  tab_->Call("Input.dispatchKeyEvent",
             "{\"type\":\"keyDown\"," + common +
                 (press.Text.empty() ? "" : ",\"text\":" + JsonText(press.Text)) + "}");
  tab_->Call("Input.dispatchKeyEvent", "{\"type\":\"keyUp\"," + common + "}");
  // Goes up once for each press, not for each event, and is not reset when a new run starts in the
  // same tab.
  ++keys_;
}

void PageSession::Pick(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::string files, names;
  for (const std::string& path : paths) {
    files += (files.empty() ? "" : ",") + JsonText(path);
    // The page knows a picked file by its name alone, so the wait below asks for names while
    // Chromium gets the full paths.
    names += (names.empty() ? "" : ",") + JsonText(std::filesystem::path(path).filename().string());
  }
  // Called directly rather than through Evaluate because the file command needs a handle to the
  // element, its objectId, not a value.
  Json input = tab_->Call("Runtime.evaluate",
                          "{\"expression\":" + JsonText("document.getElementById('pick')") + "}");
  tab_->Call("DOM.setFileInputFiles", "{\"files\":[" + files + "],\"objectId\":" +
                                          JsonText(input["result"]["objectId"].Text) + "}");
  tab_->Evaluate("linelist.having([" + names + "])", PageWaitSeconds);
}

// The screen as the page shows it, and the page's state.
Json PageSession::Look() {
  // One script reads everything, so the rows, cursor and state belong to the same moment. The
  // names here must match those that ShotOf and the callers look up.
  return tab_->Evaluate(R"js((() => {
    const cursor = document.getElementById("cursor");
    return {
      rows: [...document.querySelectorAll("#screen > div")].map((row) => row.textContent),
      columns: linelist.grid.columns,
      row: Number(cursor.dataset.row), column: Number(cursor.dataset.column),
      shown: !cursor.hidden,
      state: linelist.state, exit: linelist.exitCode, bells: linelist.bells,
      status: document.getElementById("status").textContent,
      again: !document.getElementById("again").hidden,
    };
  })())js");
}

long long PageSession::Drawn(long long count) {
  return static_cast<long long>(
      tab_->Evaluate("linelist.drawing(" + std::to_string(count) + ").then(() => linelist.drawn)",
                     PageWaitSeconds)
          .Value);
}

Shot PageSession::ShotOf(const Json& look) {
  Shot shot;
  for (const Json& row : look["rows"].Items) {
    std::string text = row.Text;
    // For "AB  " this erases from index 2; for a blank row find_last_not_of gives npos, and npos +
    // 1 wraps to 0, which empties the string.
    text.erase(text.find_last_not_of(' ') + 1);
    shot.Rows.push_back(text);
  }
  shot.Columns = look["columns"].Int();
  shot.CursorRow = look["row"].Int();
  shot.CursorColumn = look["column"].Int();
  return shot;
}
