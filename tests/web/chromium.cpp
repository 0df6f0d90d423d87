/*
 * Starts a headless Chromium as a child process and drives it with DevTools messages, JSON texts
 * that each end in a NUL byte, over a pair of pipes. A call writes a command with a fresh id and
 * reads until the answer with that id arrives; messages without an id are events, which are queued
 * until something waits for them. A tab is a target with a session of its own, and its commands
 * and events share the browser's pipes and queue. A tab therefore has to be destroyed before the
 * browser it refers to.
 */
#include "chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all.
int MsLeft(Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

Chromium::Chromium(const std::string& program, const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/profile");
  // The network is closed: nothing is fetched but the page, nothing runs in
  // the background. Root gets no sandbox from Chromium, so it goes without.
  std::vector<std::string> args = {program,
                                   "--headless=new",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + dir + "/profile",
                                   "--remote-debugging-pipe",
                                   "about:blank"};
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  int commands[2], answers[2];
  // Close-on-exec keeps these descriptors out of the browser; the copies dup2 makes below do not
  // inherit the flag, so they survive execv.
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  log_ = dir + "/chromium.log";
  std::string log = log_;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // A group of its own lets the destructor signal the browser and its helpers together through
    // -pid_.
    setpgid(0, 0);
    // The pipe is read on descriptor 3 and written on 4.
    int in = fcntl(commands[0], F_DUPFD, 10), out = fcntl(answers[1], F_DUPFD, 10);
    // Both ends were first copied to 10 or above, so filling 3 cannot overwrite the end meant for
    // 4, whatever numbers pipe2 gave.
    dup2(in, 3);
    dup2(out, 4);
    int null = open("/dev/null", O_RDONLY);
    int logged = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(logged, 1);
    dup2(logged, 2);
    close_range(5, ~0u, 0);
    // File names as a user's browser takes them, whatever the tests run in.
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // The parent must drop the child's ends: while it held the answers' write end itself, read would
  // never report that the browser had ended.
  close(commands[0]);
  close(answers[1]);
  to_ = commands[1];
  from_ = answers[0];
  // Returns once the browser has answered, so the constructor also waits for startup, up to 120
  // seconds.
  Call("Target.setDiscoverTargets", R"({"discover":false})", "", 120);
}

Chromium::~Chromium() {
  if (pid_ <= 0) return;
  try {
    Call("Browser.close", "{}", "", 10);
  } catch (const std::exception&) {
  }
  close(to_);
  close(from_);
  // The browser's helpers are in its process group.
  for (int tries = 0; tries < 100; ++tries) {
    // Polls every 100 ms for about 10 seconds; a browser still running after about 5 has its whole
    // group killed.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    if (tries == 50) kill(-pid_, SIGKILL);
    usleep(100 * 1000);
  }
  kill(-pid_, SIGKILL);
}

// Returns the next whole message, or a Null value when ms runs out. An incomplete message stays in
// buffer_ for the next call, and one already buffered is returned even with ms at 0.
Json Chromium::Next(int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    std::size_t end = buffer_.find('\0');
    if (end != std::string::npos) {
      Json message = ReadJson(std::string_view(buffer_).substr(0, end));
      buffer_.erase(0, end + 1);
      return message;
    }
    pollfd fd{from_, POLLIN, 0};
    int ready = poll(&fd, 1, MsLeft(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Json();
    char chunk[65536];
    ssize_t got = read(from_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Gone("Chromium ended");
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

void Chromium::Gone(const std::string& what) {
  std::ifstream in(log_);
  std::stringstream said;
  said << in.rdbuf();
  std::string text = said.str();
  if (text.size() > 2000) text = text.substr(text.size() - 2000);
  throw std::runtime_error(what + "; it said:\n" + text);
}

// params goes into the message as it stands, so it must already be valid JSON; an empty session
// addresses the browser itself.
Json Chromium::Call(const std::string& method, const std::string& params,
                    const std::string& session, int seconds) {
  int id = next_++;
  std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonText(method) +
                        ",\"params\":" + params +
                        (session.empty() ? "" : ",\"sessionId\":" + JsonText(session)) + "}";
  message += '\0';
  for (std::size_t sent = 0; sent < message.size();) {
    ssize_t wrote = write(to_, message.data() + sent, message.size() - sent);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) Gone("Chromium does not take commands");
    sent += static_cast<std::size_t>(wrote);
  }
  auto until = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    Json answer = Next(MsLeft(until));
    if (answer.Kind == Json::Null)
      throw std::runtime_error(method + ": no answer within " + std::to_string(seconds) + " s");
    if (!answer.Has("id")) {
      events_.push_back(std::move(answer));
      continue;
    }
    // Another id belongs to an earlier call that gave up waiting; its late answer is dropped.
    if (answer["id"].Int() != id) continue;
    if (answer.Has("error"))
      throw std::runtime_error(method + ": " + answer["error"]["message"].Text);
    return answer["result"];
  }
}

bool Chromium::WaitEvent(const std::string& method, const std::string& session, int seconds) {
  auto until = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The queue is searched first because the event may have arrived while a Call was reading. A
    // match is removed, so each event satisfies one wait.
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if ((*it)["method"].Text == method && (*it)["sessionId"].Text == session) {
        events_.erase(it);
        return true;
      }
    }
    Json message = Next(MsLeft(until));
    if (message.Kind == Json::Null) return false;
    if (!message.Has("id")) events_.push_back(std::move(message));
  }
}

void Chromium::DropEvents(const std::string& session) {
  std::erase_if(events_, [&](const Json& e) { return e["sessionId"].Text == session; });
}

BrowserTab::BrowserTab(Chromium& browser, const std::string& url, int width, int height)
    : browser_(browser) {
  target_ = browser_.Call("Target.createTarget", R"({"url":"about:blank"})")["targetId"].Text;
  session_ = browser_
                 .Call("Target.attachToTarget",
                       "{\"targetId\":" + JsonText(target_) + ",\"flatten\":true}")["sessionId"]
                 .Text;
  // Page events are reported only after this, so it has to precede the navigation whose load event
  // is awaited below.
  Call("Page.enable");
  SetViewport(width, height);
  Call("Page.navigate", "{\"url\":" + JsonText(url) + "}");
  if (!browser_.WaitEvent("Page.loadEventFired", session_, 120))
    throw std::runtime_error("the page did not load: " + url);
}

BrowserTab::~BrowserTab() {
  // An exception leaving a destructor would end the program, and the browser may already be gone.
  try {
    browser_.Call("Target.closeTarget", "{\"targetId\":" + JsonText(target_) + "}", "", 30);
  } catch (const std::exception&) {
  }
  browser_.DropEvents(session_);
}

// A promise is awaited, and its result comes back as a JSON value rather than a reference to an
// object in the page.
Json BrowserTab::Evaluate(const std::string& script, int seconds) {
  Json result =
      Call("Runtime.evaluate",
           "{\"expression\":" + JsonText(script) + ",\"awaitPromise\":true,\"returnByValue\":true}",
           seconds);
  // A script that throws still gets a normal answer, not a protocol error, so Call does not catch
  // it.
  if (result.Has("exceptionDetails")) {
    const Json& details = result["exceptionDetails"];
    std::string what = details["exception"]["description"].Text;
    throw std::runtime_error("the page: " + (what.empty() ? details["text"].Text : what));
  }
  return result["result"]["value"];
}

void BrowserTab::SetViewport(int width, int height) {
  Call("Emulation.setDeviceMetricsOverride", "{\"width\":" + std::to_string(width) +
                                                 ",\"height\":" + std::to_string(height) +
                                                 ",\"deviceScaleFactor\":1,\"mobile\":false}");
}
