// Runs the screen scenario table against the web page: the page served from
// its folder on the loopback interface, loaded in headless Chromium, one tab
// for each scenario, the fixtures given to its file input as a user picks
// them, the keys typed as keyboard events, the screen read from the page's
// rows of text. Usage:
//
//   web_runner --chromium PROGRAM --page DIR --work DIR [--memory-ceiling BYTES]
//              TABLE.scn|DIR... [-- NAME...]
//
// The runner only drives its machine: the table, its checks and the
// verdicts are the shared ones (tests/scenarios). The page says when the
// program waits for a key (with every key typed taken) and when the run
// has ended, with which exit code and how many bells; each step waits for
// that, never for a time.
#include <filesystem>
#include <iostream>
#include <optional>

#include "checks.h"
#include "chromium.h"
#include "command_line.h"
#include "page_server.h"
#include "page_session.h"
#include "scenario.h"
#include "verdict.h"
#include "web_machine.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string Chromium, Page, Work;
  // The page's memory ceiling, where it is small enough for a scenario to
  // reach: then only the scenarios with a memory limit run, which must be it.
  long long Ceiling = 0;
  std::vector<std::string> Tables;
  std::set<std::string> Names;
};

class WebRun {
 public:
  WebRun(const Scenario& scenario, Chromium& browser, const std::string& url,
         const PageMetrics& metrics, const fs::path& dir)
      : s_(scenario),
        browser_(browser),
        url_(url),
        metrics_(metrics),
        dir_(dir),
        steps_(StepsOn(scenario, WebMachine().Platform)) {
    failures_.File = scenario.File;
  }

  const Failures& Run();

 private:
  fs::path Files() const { return dir_ / "files"; }
  void Start();
  void Act(const Step& step);
  bool Idle(const Step& step);
  void Check(const Step& step);
  void CheckEnd(const Json& look, RunEnd& end);

  const Scenario& s_;
  Chromium& browser_;
  const std::string& url_;
  const PageMetrics& metrics_;
  fs::path dir_;
  const std::vector<const Step*> steps_;
  Failures failures_;
  MadeFixtures made_;
  std::unique_ptr<PageSession> page_;
  long long drawnMark_ = 0;  // glyphs the page had drawn by the end of the last step
};

bool WebRun::Idle(const Step& step) {
  if (page_->Settle() == "waiting") return true;
  failures_.Add(step, "the program ended instead of waiting for a key\n" +
                          ShowShot(PageSession::ShotOf(page_->Look())));
  return false;
}

void WebRun::Act(const Step& step) {
  switch (step.Kind) {
    case Step::Type:
      for (std::size_t i = 0; i < step.Keys.size(); ++i) {
        if (!(step.Now && i == 0) && page_->Settle() != "waiting") {
          failures_.Add(step, "the program ended before " + KeyText(step.Keys[i]) + " was typed");
          return;
        }
        if (step.Keys[i].Kind != Key::Pause) page_->Press(PressOf(step.Keys[i]));
      }
      break;
    case Step::WaitIdle:
      if (page_->Settle() != "waiting") failures_.Add(step, "the program ended instead of waiting");
      break;
    case Step::WaitOutput:
      // The page's output is what it draws: glyphs on its rows.
      if (long long drawn = page_->Drawn(drawnMark_ + step.Count); drawn < drawnMark_ + step.Count)
        failures_.Add(step, "the program ended after drawing " +
                                std::to_string(drawn - drawnMark_) + " glyphs");
      break;
    case Step::Resize:
      page_->Tab().SetViewport(metrics_.Width(step.Columns), metrics_.Height(step.Rows));
      page_->Settle(step.Rows, step.Columns);
      break;
    default:
      failures_.Add(step, "a step the page cannot take");
      break;
  }
  drawnMark_ = page_->Drawn();
}

void WebRun::Check(const Step& step) {
  Json look = page_->Look();
  Expect(step, PageSession::ShotOf(look), failures_);
  // The cursor is seen where the program waits for a key.
  if (step.Kind == Step::Cursor && look["state"].Text == "waiting" && !look["shown"].Truth)
    failures_.Add(step, "the cursor is hidden");
}

// What the page tells of the end, and its own account of it beside.
void WebRun::CheckEnd(const Json& look, RunEnd& end) {
  end.Exit.Code = look["exit"].Kind == Json::Number ? look["exit"].Int() : -1;
  end.Bells = look["bells"].Int();
  end.Screen = PageSession::ShotOf(look);
  std::string said = "The run ended with exit code " + std::to_string(end.Exit.Code) + ".";
  if (look["status"].Text != said)
    failures_.Add("the page says " + Quote(look["status"].Text) + ", not " + Quote(said));
  if (!look["again"].Truth) failures_.Add("the page offers no new run");
}

// A tab sized for the scenario's grid, the page waiting at its first
// prompt, and the fixtures given to its file input.
void WebRun::Start() {
  page_ = std::make_unique<PageSession>(browser_, url_, metrics_.Width(s_.Columns),
                                        metrics_.Height(s_.Rows));
  if (page_->Settle(s_.Rows, s_.Columns) != "waiting")
    failures_.Add("the page did not wait for a key at the start");
  std::vector<std::string> picked;
  for (const Fixture& fixture : made_.List)
    if (fixture.Kind == Fixture::File) picked.push_back((Files() / fixture.Name).string());
  page_->Pick(picked);
  drawnMark_ = page_->Drawn();
}

const Failures& WebRun::Run() {
  fs::create_directories(Files());
  made_ = MakeFixtures(Files().string(), s_.Fixtures);
  Start();
  const RunOrder order = OrderOf(steps_);
  const Checkpoint* atEnd = TakeSteps(
      order, failures_, [this](const Step& step) { Act(step); },
      [this](const Step& step) { return Idle(step); }, [this](const Step& step) { Check(step); });
  RunEnd end;
  if (failures_.empty()) {
    std::string state = page_->Settle();
    Json look = page_->Look();
    if (state == "waiting") {
      end.How = RunEnd::Waits;
      end.Screen = PageSession::ShotOf(look);
    } else {
      end.How = RunEnd::Ended;
      CheckEnd(look, end);
    }
  }
  page_.reset();
  end.Fixtures = Files().string();
  JudgeEnd(s_, steps_, atEnd, made_, end, failures_);
  return failures_;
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
  PageMetrics metrics = MeasurePage(browser, server.Url());
  RunnerMachine machine = WebMachine();
  if (options.Ceiling != 0) {
    machine.Has.insert(Feature::MemoryLimits);
    if (options.Names.empty())
      for (const Scenario& scenario : ReadTables(options.Tables))
        if (scenario.MemoryLimit != 0) options.Names.insert(scenario.Name);
  }
  int number = 0;
  return RunTables(options.Tables, options.Names, machine, [&](const Scenario& scenario) {
    Failures failures{scenario.File, {}, {}};
    if (scenario.MemoryLimit != options.Ceiling) {
      failures.Add("the page's memory ends at " + std::to_string(options.Ceiling) +
                   " bytes, not at the " + std::to_string(scenario.MemoryLimit) +
                   " the scenario asks");
      return failures;
    }
    fs::path dir = fs::path(options.Work) / std::to_string(++number);
    failures = WebRun(scenario, browser, server.Url(), metrics, dir).Run();
    if (failures.empty()) fs::remove_all(dir);
    return failures;
  });
}
