// A static file server on the loopback interface, as any would serve the
// page (python3 -m http.server does the same): GET of the files of one
// folder, each with its type, the module as application/wasm.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class PageServer {
 public:
  explicit PageServer(std::string root);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // http://127.0.0.1:PORT/
  std::string Url() const;

 private:
  void Serve();
  void Answer(int client);

  std::string root_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
