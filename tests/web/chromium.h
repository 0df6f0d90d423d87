// Chromium, headless, driven over its DevTools pipe: each command goes as
// JSON on one pipe and each answer and event comes back on another, every
// message ended by a NUL byte. No port is opened and nothing is downloaded.
#pragma once

#include <sys/types.h>

#include <deque>
#include <string>

#include "json.h"

class Chromium {
 public:
  // Starts the browser with a fresh profile in dir (empty, made here); what
  // it says goes to dir/chromium.log.
  Chromium(const std::string& program, const std::string& dir);
  ~Chromium();
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // Sends a command to the browser, or to the page of session, and returns
  // its result. Throws std::runtime_error on an error or when no answer
  // comes within seconds.
  Json Call(const std::string& method, const std::string& params = "{}",
            const std::string& session = "", int seconds = 60);
  // Waits for an event of that method from the session; false when none
  // came within seconds.
  bool WaitEvent(const std::string& method, const std::string& session, int seconds);
  // Forgets the events of the session that have come.
  void DropEvents(const std::string& session);

 private:
  // The next message, or a null value when none came within ms.
  Json Next(int ms);
  // Throws that the browser is gone, with the end of what it said.
  [[noreturn]] void Gone(const std::string& what);

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int next_ = 1;
  std::string buffer_;
  std::deque<Json> events_;
  std::string log_;
};

// One tab of the browser with its own session.
class BrowserTab {
 public:
  BrowserTab(Chromium& browser, const std::string& url, int width, int height);
  ~BrowserTab();
  BrowserTab(const BrowserTab&) = delete;
  BrowserTab& operator=(const BrowserTab&) = delete;

  // The value of a script in the page, awaited when it is a promise; throws
  // with the page's message when the script throws.
  Json Evaluate(const std::string& script, int seconds = 60);
  Json Call(const std::string& method, const std::string& params = "{}", int seconds = 60) {
    return browser_.Call(method, params, session_, seconds);
  }
  // Makes the page's viewport that many CSS pixels.
  void SetViewport(int width, int height);

 private:
  Chromium& browser_;
  std::string target_, session_;
};
