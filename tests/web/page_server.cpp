/*
 * Serves the files of one folder over HTTP on a loopback port that the system picks. The
 * constructor opens the listener and starts a thread, which takes one client at a time, answers
 * its single request and closes the connection. The destructor raises stop_, the one flag both
 * threads share, and waits for that thread to finish.
 */
#include "page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string TypeOf(const std::string& path) {
  auto ends = [&](const char* end) {
    std::string e = end;
    // The size test must come first: for a path shorter than the ending the unsigned subtraction
    // would wrap.
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

void SendAll(int socket, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL makes a closed connection
    // an error here instead of a SIGPIPE that would end the process.
    ssize_t wrote = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return;
    sent += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

PageServer::PageServer(std::string root) : root_(std::move(root)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no loopback port for the page");
  port_ = ntohs(address.sin_port);
  // Started last, since Serve reads listener_ at once.
  thread_ = std::thread([this] { Serve(); });
}

PageServer::~PageServer() {
  stop_ = true;
  // Joined before the close, so that Serve cannot poll a closed descriptor.
  thread_.join();
  close(listener_);
}

std::string PageServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void PageServer::Serve() {
  while (!stop_) {
    pollfd fd{listener_, POLLIN, 0};
    // The 100 ms limit lets an idle loop notice stop_.
    if (poll(&fd, 1, 100) <= 0) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Answer(client);
    close(client);
  }
}

// One request: its first line is enough; the answer closes the connection.
void PageServer::Answer(int client) {
  std::string request;
  char chunk[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd fd{client, POLLIN, 0};
    // A client silent for five seconds is dropped without an answer, as others wait meanwhile.
    if (poll(&fd, 1, 5000) <= 0) return;
    ssize_t got = recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) return;
    request.append(chunk, static_cast<std::size_t>(got));
  }
  std::istringstream line(request);
  std::string method, path;
  line >> method >> path;
  path = path.substr(0, path.find('?'));
  if (path == "/") path = "/index.html";
  std::string body;
  // Any ".." in the path gives 404, even inside a name such as a..b.js.
  bool found = method == "GET" && path.find("..") == std::string::npos;
  if (found) {
    std::ifstream file(root_ + path, std::ios::binary);
    found = static_cast<bool>(file);
    if (found) body.assign(std::istreambuf_iterator<char>(file), {});
  }
  std::string head = found ? "HTTP/1.1 200 OK\r\nContent-Type: " + TypeOf(path) + "\r\n"
                           : "HTTP/1.1 404 Not Found\r\n";
  head += "Content-Length: " + std::to_string(body.size()) +
          "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  SendAll(client, head + body);
}
