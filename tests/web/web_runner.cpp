// Runs the screen scenario table against the web page: the page served from
// its folder on the loopback interface, loaded in headless Chromium, one tab
// for each scenario, the fixtures given to its file input as a user picks
// them, the keys typed as keyboard events, the screen read from the page's
// rows of text. Usage:
//
//   web_runner --chromium PROGRAM --page DIR --work DIR TABLE.scn|DIR... [-- NAME...]
//
// The runner only drives its machine: the table, its checks and the
// verdicts are the shared ones (tests/scenarios). The page says when the
// program waits for a key (with every key typed taken) and when the run
// has ended, with which exit code and how many bells; each step waits for
// that, never for a time.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "checks.h"
#include "chromium.h"
#include "command_line.h"
#include "page_server.h"
#include "scenario.h"
#include "verdict.h"
#include "web_machine.h"

namespace fs = std::filesystem;

namespace {

// Generous: a loaded machine may be slow, and every wait ends as soon as
// its condition holds.
constexpr int WaitSeconds = 180;

struct Options {
  std::string Chromium, Page, Work;
  // The page's memory ceiling, where it is small enough for a scenario to
  // reach: then only the scenarios with a memory limit run, which must be it.
  long long Ceiling = 0;
  std::vector<std::string> Tables;
  std::set<std::string> Names;
};

// The page's cell and what the window holds besides the grid, in CSS
// pixels: the window for a grid of rows and columns.
struct Metrics {
  double CellWidth = 0, CellHeight = 0, ChromeWidth = 0, ChromeHeight = 0;

  int Width(int columns) const {
    return static_cast<int>(ChromeWidth + (columns + 0.5) * CellWidth + 0.5);
  }
  int Height(int rows) const {
    return static_cast<int>(ChromeHeight + (rows + 0.5) * CellHeight + 0.5);
  }
};

// What a key is as the keyboard events of one key press.
struct KeyPress {
  std::string Key, Code, Text;
  int KeyCode = 0;    // Windows' virtual key code, which Chromium wants
  int Modifiers = 0;  // 1 Alt, 2 Ctrl
};

KeyPress PressOf(const Key& key) {
  struct Named {
    const char* Key;
    int KeyCode;
    const char* Text;
  };
  static const Named Names[KeyNames] = {
      {"Enter", 13, "\r"}, {"Escape", 27, ""},    {"Backspace", 8, ""},   {"Tab", 9, ""},
      {"ArrowUp", 38, ""}, {"ArrowDown", 40, ""}, {"ArrowRight", 39, ""}, {"ArrowLeft", 37, ""},
      {"Home", 36, ""},    {"End", 35, ""},       {"Insert", 45, ""},     {"Delete", 46, ""},
      {"PageUp", 33, ""},  {"PageDown", 34, ""},  {"F1", 112, ""},        {"F2", 113, ""},
      {"F3", 114, ""},     {"F4", 115, ""},       {"F5", 116, ""},        {"F6", 117, ""},
      {"F7", 118, ""},     {"F8", 119, ""},       {"F9", 120, ""},        {"F10", 121, ""},
      {"F11", 122, ""},    {"F12", 123, ""},
  };
  KeyPress press;
  auto letter = [&](char c, int modifiers) {
    char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    press.Key = std::string(1, modifiers != 0 && upper >= 'A' && upper <= 'Z' ? c | 0x20 : c);
    press.Modifiers = modifiers;
    if (upper >= 'A' && upper <= 'Z') {
      press.Code = std::string("Key") + upper;
      press.KeyCode = upper;
    } else if (c >= '0' && c <= '9') {
      press.Code = std::string("Digit") + c;
      press.KeyCode = c;
    } else if (c == ' ') {
      press.Code = "Space";
      press.KeyCode = 32;
    }
    if (modifiers == 0) press.Text = press.Key;
  };
  switch (key.Kind) {
    case Key::Character:
      letter(key.Char, 0);
      break;
    case Key::Ctrl:
      letter(key.Char, 2);
      break;
    case Key::Alt:
      letter(key.Char, 1);
      break;
    case Key::Named: {
      const Named& named = Names[static_cast<int>(key.Name)];
      press.Key = press.Code = named.Key;
      if (key.Name == KeyName::Enter) press.Code = "Enter";
      press.KeyCode = named.KeyCode;
      press.Text = named.Text;
      break;
    }
    case Key::Pause:
      break;
  }
  return press;
}

// The screen as the page shows it, and the page's state.
const char* ShotScript = R"((() => {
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
})())";

class WebRun {
 public:
  WebRun(const Scenario& scenario, Chromium& browser, const std::string& url,
         const Metrics& metrics, const fs::path& dir)
      : s_(scenario),
        browser_(browser),
        url_(url),
        metrics_(metrics),
        dir_(dir),
        steps_(StepsOn(scenario, WebMachine().Platform)) {
    failures_.File = scenario.File;
  }

  const std::vector<std::string>& Run();

 private:
  fs::path Files() const { return dir_ / "files"; }
  void Start();
  void Act(const Step& step);
  // Waits until the page has taken every key typed and the program waits
  // for the next one, or has ended: the state then. Rows and columns, when
  // given, the grid the page must have first.
  std::string Settle(int rows = 0, int columns = 0);
  bool Idle(const Step& step);
  void Check(const Step& step);
  void Type(const Key& key);
  Json Look() { return tab_->Evaluate(ShotScript); }
  static Shot ShotOf(const Json& look);
  void CheckEnd(const Json& look);

  const Scenario& s_;
  Chromium& browser_;
  const std::string& url_;
  const Metrics& metrics_;
  fs::path dir_;
  const std::vector<const Step*> steps_;
  Failures failures_;
  MadeFixtures made_;
  std::unique_ptr<BrowserTab> tab_;
  int keys_ = 0;             // typed so far
  long long drawnMark_ = 0;  // glyphs the page had drawn by the end of the last step
};

std::string WebRun::Settle(int rows, int columns) {
  std::string script = "(async () => { await linelist.settled(" + std::to_string(keys_) + ", " +
                       std::to_string(rows) + ", " + std::to_string(columns) +
                       "); return linelist.state; })()";
  return tab_->Evaluate(script, WaitSeconds).Text;
}

bool WebRun::Idle(const Step& step) {
  if (Settle() == "waiting") return true;
  failures_.Add(step,
                "the program ended instead of waiting for a key\n" + ShowShot(ShotOf(Look())));
  return false;
}

void WebRun::Type(const Key& key) {
  if (key.Kind == Key::Pause) return;
  KeyPress press = PressOf(key);
  std::string common = "\"key\":" + JsonText(press.Key) + ",\"code\":" + JsonText(press.Code) +
                       ",\"windowsVirtualKeyCode\":" + std::to_string(press.KeyCode) +
                       ",\"modifiers\":" + std::to_string(press.Modifiers);
  tab_->Call("Input.dispatchKeyEvent",
             "{\"type\":\"keyDown\"," + common +
                 (press.Text.empty() ? "" : ",\"text\":" + JsonText(press.Text)) + "}");
  tab_->Call("Input.dispatchKeyEvent", "{\"type\":\"keyUp\"," + common + "}");
  ++keys_;
}

void WebRun::Act(const Step& step) {
  switch (step.Kind) {
    case Step::Type:
      for (std::size_t i = 0; i < step.Keys.size(); ++i) {
        if (!(step.Now && i == 0) && Settle() != "waiting") {
          failures_.Add(step, "the program ended before " + KeyText(step.Keys[i]) + " was typed");
          return;
        }
        Type(step.Keys[i]);
      }
      break;
    case Step::WaitIdle:
      if (Settle() != "waiting") failures_.Add(step, "the program ended instead of waiting");
      break;
    case Step::WaitOutput: {
      // The page's output is what it draws: glyphs on its rows.
      long long until = drawnMark_ + step.Count;
      Json drawn = tab_->Evaluate(
          "linelist.drawing(" + std::to_string(until) + ").then(() => linelist.drawn)",
          WaitSeconds);
      if (drawn.Value < static_cast<double>(until))
        failures_.Add(step, "the program ended after drawing " +
                                std::to_string(static_cast<long long>(drawn.Value) - drawnMark_) +
                                " glyphs");
      break;
    }
    case Step::Resize:
      tab_->SetViewport(metrics_.Width(step.Columns), metrics_.Height(step.Rows));
      Settle(step.Rows, step.Columns);
      break;
    default:
      failures_.Add(step, "a step the page cannot take");
      break;
  }
  drawnMark_ = static_cast<long long>(tab_->Evaluate("linelist.drawn").Value);
}

void WebRun::Check(const Step& step) {
  Json look = Look();
  Expect(step, ShotOf(look), failures_);
  // The cursor is seen where the program waits for a key.
  if (step.Kind == Step::Cursor && look["state"].Text == "waiting" && !look["shown"].Truth)
    failures_.Add(step, "the cursor is hidden");
}

Shot WebRun::ShotOf(const Json& look) {
  Shot shot;
  for (const Json& row : look["rows"].Items) {
    std::string text = row.Text;
    text.erase(text.find_last_not_of(' ') + 1);
    shot.Rows.push_back(text);
  }
  shot.Columns = look["columns"].Int();
  shot.CursorRow = look["row"].Int();
  shot.CursorColumn = look["column"].Int();
  return shot;
}

// The page's own account of the end, beside the shared checks.
void WebRun::CheckEnd(const Json& look) {
  Ending ending;
  ending.Code = look["exit"].Kind == Json::Number ? look["exit"].Int() : -1;
  ending.Bells = look["bells"].Int();
  ExpectEnding(s_, ending, failures_);
  std::string said = "The run ended with exit code " + std::to_string(ending.Code) + ".";
  if (look["status"].Text != said)
    failures_.Add("the page says " + Quote(look["status"].Text) + ", not " + Quote(said));
  if (!look["again"].Truth) failures_.Add("the page offers no new run");
  ExpectListing(s_, steps_, made_, ShotOf(look), failures_);
}

// A tab sized for the scenario's grid, the page loaded and waiting at its
// first prompt (with the bundled example in its folder), and the fixtures
// given to its file input.
void WebRun::Start() {
  tab_ = std::make_unique<BrowserTab>(browser_, url_, metrics_.Width(s_.Columns),
                                      metrics_.Height(s_.Rows));
  if (Settle(s_.Rows, s_.Columns) != "waiting")
    failures_.Add("the page did not wait for a key at the start");
  std::vector<std::string> picked;
  for (const Fixture& fixture : made_.List)
    if (fixture.Kind == Fixture::File) picked.push_back(fixture.Name);
  if (!picked.empty()) {
    std::string paths, names;
    for (const std::string& name : picked) {
      paths += (paths.empty() ? "" : ",") + JsonText((Files() / name).string());
      names += (names.empty() ? "" : ",") + JsonText(fs::path(name).filename().string());
    }
    Json input = tab_->Call("Runtime.evaluate",
                            "{\"expression\":" + JsonText("document.getElementById('pick')") + "}");
    tab_->Call("DOM.setFileInputFiles", "{\"files\":[" + paths + "],\"objectId\":" +
                                            JsonText(input["result"]["objectId"].Text) + "}");
    tab_->Evaluate("linelist.having([" + names + "])", WaitSeconds);
  }
}

const std::vector<std::string>& WebRun::Run() {
  fs::create_directories(Files());
  made_ = MakeFixtures(Files().string(), s_.Fixtures);
  Start();
  const RunOrder order = OrderOf(steps_);
  const Checkpoint* atEnd = TakeSteps(
      order, failures_, [this](const Step& step) { Act(step); },
      [this](const Step& step) { return Idle(step); }, [this](const Step& step) { Check(step); });
  if (failures_.empty()) {
    std::string state = Settle();
    Json look = Look();
    if (state == "waiting") {
      StillWaiting(ShotOf(look), failures_);
    } else {
      if (atEnd)
        for (const Step* step : atEnd->Steps) Expect(*step, ShotOf(look), failures_);
      CheckEnd(look);
    }
  }
  tab_.reset();
  ExpectFixtures(Files().string(), made_, false, failures_);
  return failures_.List;
}

// The page's cell and chrome, from a tab of any size.
Metrics Measure(Chromium& browser, const std::string& url) {
  BrowserTab tab(browser, url, 800, 600);
  Json m = tab.Evaluate("linelist.metrics()");
  return {m["cellWidth"].Value, m["cellHeight"].Value, m["chromeWidth"].Value,
          m["chromeHeight"].Value};
}

Options ParseOptions(int argc, char** argv) {
  std::optional<RunnerArgs> args =
      ReadRunnerArgs(argc, argv, {"--chromium", "--page", "--work", "--memory-ceiling"}, {});
  Options o;
  if (args) {
    o.Chromium = args->Value("--chromium");
    o.Page = args->Value("--page");
    o.Work = args->Value("--work");
    if (!args->Value("--memory-ceiling").empty())
      o.Ceiling = std::stoll(args->Value("--memory-ceiling"));
    o.Tables = std::move(args->Tables);
    o.Names = std::move(args->Names);
  }
  if (!args || o.Chromium.empty() || o.Page.empty() || o.Work.empty()) {
    std::cerr << "usage: web_runner --chromium PROGRAM --page DIR --work DIR "
                 "[--memory-ceiling BYTES] TABLE.scn|DIR... [-- NAME...]\n";
    std::exit(2);
  }
  o.Work = fs::absolute(o.Work).lexically_normal().string();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  fs::remove_all(options.Work);
  fs::create_directories(options.Work);
  PageServer server(options.Page);
  Chromium browser(options.Chromium, options.Work + "/chromium");
  Metrics metrics = Measure(browser, server.Url());
  RunnerMachine machine = WebMachine();
  if (options.Ceiling != 0) {
    machine.Has.insert(Feature::MemoryLimits);
    if (options.Names.empty())
      for (const Scenario& scenario : ReadTables(options.Tables))
        if (scenario.MemoryLimit != 0) options.Names.insert(scenario.Name);
  }
  int number = 0;
  return RunTables(options.Tables, options.Names, machine, [&](const Scenario& scenario) {
    if (scenario.MemoryLimit != options.Ceiling)
      return std::vector<std::string>{"the page's memory ends at " +
                                      std::to_string(options.Ceiling) + " bytes, not at the " +
                                      std::to_string(scenario.MemoryLimit) + " the scenario asks"};
    fs::path dir = fs::path(options.Work) / std::to_string(++number);
    std::vector<std::string> failures = WebRun(scenario, browser, server.Url(), metrics, dir).Run();
    if (failures.empty()) fs::remove_all(dir);
    return failures;
  });
}
