/*
 * Runs QEMU as a child process and turns the runner's requests into QMP commands and raw reads of
 * the machine's memory. The constructor forks QEMU, joins the console socket and then the QMP
 * socket, and finishes the QMP handshake before other commands can be sent. Press and Screen both
 * go through Command, which sends one request and waits for its answer, so answers need no
 * matching up. Messages from inside the machine come by the console socket, with a buffer of their
 * own. ShotOf and QemuKeys translate between these forms and those of the test table.
 */
#include "qemu_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Returns -1 when a later try may succeed, as before QEMU has made the socket. A path that does
// not fit with its NUL throws instead, since trying again could not help.
int ConnectTo(const fs::path& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = path.string();
  if (name.size() >= sizeof address.sun_path) {
    close(fd);
    throw std::runtime_error("socket path too long: " + name);
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// Connects once QEMU has made the socket, while it still runs.
int ConnectWhenThere(const fs::path& path, pid_t pid) {
  // 500 tries with 10 ms between them give QEMU about five seconds.
  for (int tries = 0; tries < 500; ++tries) {
    int fd = ConnectTo(path);
    if (fd >= 0) return fd;
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("QEMU did not open " + path.string());
}

// A write may take only part of the text, so done moves on by what was taken until nothing is
// left.
void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("QMP: write failed");
    done += static_cast<std::size_t>(n);
  }
}

// One line from fd (buffered in buffer), waiting up to timeoutMs; nothing on
// timeout or end of stream.
std::optional<std::string> ReadLine(int fd, std::string& buffer, int timeoutMs) {
  // The deadline is fixed once, so interrupted polls and lines that arrive in pieces do not
  // lengthen the wait. The buffer is searched before the clock is looked at: a line already there
  // is returned even with a timeout of 0. Bytes after the line end stay in buffer for the next
  // call, so each descriptor needs its own.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::size_t end = buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char bytes[4096];
    ssize_t n = read(fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer.append(bytes, static_cast<std::size_t>(n));
  }
}

// Makes a JSON string. Only the quote and the backslash are escaped, so the text must hold no
// control characters.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

QemuMachine::QemuMachine(const MachineSetup& setup) : work_(setup.Work) {
  fs::path qmpPath = work_ / "qmp.sock";
  fs::path consolePath = work_ / "aid.sock";
  fs::remove(qmpPath);
  fs::remove(consolePath);
  std::vector<std::string> arguments = {
      "qemu-system-i386",
      "-display",
      "none",
      "-vga",
      "std",
      "-nic",
      "none",
      "-serial",
      "none",
      "-parallel",
      "none",
      "-monitor",
      "none",
      "-m",
      "4",
      "-cpu",
      "486",
      "-no-reboot",
      "-boot",
      "a",
      "-drive",
      "file=" + setup.Image.string() + ",format=raw,if=floppy,index=0",
      "-drive",
      "if=floppy,index=1",  // a drive B: with no disk in it
  };
  // With wait=on QEMU holds its start until someone joins the console socket, so no early message
  // from the machine is lost. QMP has wait=off and does not hold it up.
  for (const std::string& a :
       {std::string("-qmp"), "unix:" + qmpPath.string() + ",server=on,wait=off",
        std::string("-chardev"),
        "socket,id=aid,path=" + consolePath.string() + ",server=on,wait=on", std::string("-device"),
        std::string("isa-debugcon,iobase=0xe9,chardev=aid")})
    arguments.push_back(a);

  std::string log = (work_ / "qemu.log").string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    // The pointers lead into the strings of arguments, which must stay unchanged until execvp; the
    // null pointer ends the list.
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot run %s: %s (is qemu-system-x86 installed?)\n", argv[0],
                 std::strerror(errno));
    // Reached only when execvp fails. _exit leaves out the exit handlers and buffered output the
    // child inherited from the runner.
    _exit(127);
  }
  try {
    // The console must come first: QEMU waits for it before it goes on to serve QMP.
    console_ = ConnectWhenThere(consolePath, pid_);
    qmp_ = ConnectWhenThere(qmpPath, pid_);
    // QMP greets first and takes no other command until qmp_capabilities has been answered.
    if (!ReadLine(qmp_, qmpBuffer_, 5000)) throw std::runtime_error("QMP: no greeting");
    Command(R"({"execute":"qmp_capabilities"})");
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the child and the
    // sockets are released here.
    Stop();
    throw std::runtime_error("cannot start QEMU (see " + log + ")");
  }
}

QemuMachine::~QemuMachine() { Stop(); }

std::string QemuMachine::Command(const std::string& json) {
  WriteAll(qmp_, json + "\n");
  for (;;) {
    // The ten seconds count anew for each line, so events in between extend the wait.
    std::optional<std::string> line = ReadLine(qmp_, qmpBuffer_, 10000);
    if (!line) throw std::runtime_error("QMP: no answer to " + json);
    if (line->rfind("{\"return\"", 0) == 0) return *line;
    if (line->rfind("{\"error\"", 0) == 0) throw std::runtime_error("QMP: " + *line);
    // Anything else is an event.
  }
}

std::optional<std::string> QemuMachine::NextMessage(int timeoutMs) {
  if (console_ < 0) return std::nullopt;
  return ReadLine(console_, consoleBuffer_, timeoutMs);
}

// For "shift" "a" the list becomes two qcode objects joined by a comma, which send-key presses as
// one chord, held for 1 ms.
void QemuMachine::Press(const std::vector<std::string>& keys) {
  std::string list;
  for (const std::string& key : keys)
    list +=
        (list.empty() ? "" : ",") + std::string(R"({"type":"qcode","data":)") + Quoted(key) + "}";
  Command(R"({"execute":"send-key","arguments":{"keys":[)" + list + R"(],"hold-time":1}})");
}

// QEMU itself writes this stretch of physical memory to the file, and its answer comes after that,
// so the file can be read at once. The next dump overwrites it. into must have room for size
// bytes.
void QemuMachine::Dump(std::uint32_t address, std::uint32_t size, void* into) {
  fs::path file = work_ / "memory.bin";
  Command(R"({"execute":"pmemsave","arguments":{"val":)" + std::to_string(address) + R"(,"size":)" +
          std::to_string(size) + R"(,"filename":)" + Quoted(file.string()) + "}}");
  std::ifstream in(file, std::ios::binary);
  in.read(static_cast<char*>(into), size);
  if (in.gcount() != static_cast<std::streamsize>(size))
    throw std::runtime_error("pmemsave: short dump");
}

MachineScreen QemuMachine::Screen() {
  MachineScreen s;
  Dump(0, static_cast<std::uint32_t>(s.Low.size()), s.Low.data());
  auto byte = [&](std::size_t at) { return s.Low[at]; };
  // Low byte first: 50h, 00h at 44Ah is 80 columns.
  auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
  };
  s.Mode = byte(0x449);
  s.Columns = word(0x44A) == 0 ? 80 : word(0x44A);
  // The BIOS keeps the number of the last row here: 24 means 25 rows. Zero is taken as unset.
  s.Rows = byte(0x484) == 0 ? 25 : byte(0x484) + 1;
  std::uint8_t page = byte(0x462);
  // Each of the eight pages has its own cursor word, row in the high byte: page 1 is at 452h, and
  // 0C05h there is row 12, column 5.
  std::uint16_t cursor = word(0x450 + 2 * (page & 7));
  s.CursorRow = cursor >> 8;
  s.CursorColumn = cursor & 0xFF;
  // Monochrome text lies at B0000h, colour text at B8000h. The word at 44Eh is the offset of the
  // page shown: 1000h gives B9000h in a colour mode.
  std::uint32_t base = (s.Mode == 7 ? 0xB0000u : 0xB8000u) + word(0x44E);
  s.Cells.resize(static_cast<std::size_t>(s.Rows * s.Columns));
  Dump(base, static_cast<std::uint32_t>(s.Cells.size() * 2), s.Cells.data());
  return s;
}

void QemuMachine::Stop() {
  if (pid_ < 0) return;
  bool ended = false;
  if (qmp_ >= 0) {
    try {
      // The destructor calls Stop, so no exception may leave it.
      WriteAll(qmp_, "{\"execute\":\"quit\"}\n");
    } catch (const std::exception&) {
    }
  }
  // Up to about two seconds for QEMU to quit by itself before it is killed.
  for (int tries = 0; tries < 200 && !ended; ++tries) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_)
      ended = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Marks the machine as stopped, so a second call returns at once.
  pid_ = -1;
  if (qmp_ >= 0) close(qmp_);
  if (console_ >= 0) close(console_);
  qmp_ = console_ = -1;
}

Shot ShotOf(const MachineScreen& screen) {
  return PcTextShot(screen.Cells.data(), screen.Rows, screen.Columns, screen.CursorRow,
                    screen.CursorColumn, screen.Mode);
}

std::vector<std::string> BreakKeys() { return {"ctrl", "pause"}; }

std::vector<std::string> QemuKeys(const Key& key) {
  static const std::map<char, std::string> plain = {
      {' ', "spc"},           {'-', "minus"},     {'=', "equal"},       {'[', "bracket_left"},
      {']', "bracket_right"}, {';', "semicolon"}, {'\'', "apostrophe"}, {'`', "grave_accent"},
      {'\\', "backslash"},    {',', "comma"},     {'.', "dot"},         {'/', "slash"}};
  // The value is the key to press along with shift, on a US layout.
  static const std::map<char, std::string> shifted = {{'!', "1"},
                                                      {'@', "2"},
                                                      {'#', "3"},
                                                      {'$', "4"},
                                                      {'%', "5"},
                                                      {'^', "6"},
                                                      {'&', "7"},
                                                      {'*', "8"},
                                                      {'(', "9"},
                                                      {')', "0"},
                                                      {'_', "minus"},
                                                      {'+', "equal"},
                                                      {'{', "bracket_left"},
                                                      {'}', "bracket_right"},
                                                      {':', "semicolon"},
                                                      {'"', "apostrophe"},
                                                      {'~', "grave_accent"},
                                                      {'|', "backslash"},
                                                      {'<', "comma"},
                                                      {'>', "dot"},
                                                      {'?', "slash"}};
  // In the order of KeyName.
  static const char* const named[KeyNames] = {
      "ret", "esc",    "backspace", "tab",  "up",   "down", "right", "left", "home",
      "end", "insert", "delete",    "pgup", "pgdn", "f1",   "f2",    "f3",   "f4",
      "f5",  "f6",     "f7",        "f8",   "f9",   "f10",  "f11",   "f12"};
  // Shift comes before its key: 'A' gives "shift" "a". A character in none of the ranges or tables
  // throws.
  auto character = [&](char c) -> std::vector<std::string> {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return {std::string(1, c)};
    if (c >= 'A' && c <= 'Z') return {"shift", std::string(1, static_cast<char>(c - 'A' + 'a'))};
    if (auto p = plain.find(c); p != plain.end()) return {p->second};
    if (auto p = shifted.find(c); p != shifted.end()) return {"shift", p->second};
    throw std::runtime_error(std::string("no key for ") + c);
  };
  switch (key.Kind) {
    case Key::Character:
      return character(key.Char);
    case Key::Named:
      return {named[static_cast<int>(key.Name)]};
    case Key::Ctrl:
      // Char must be a capital letter: 'C' becomes "ctrl" "c".
      return {"ctrl", std::string(1, static_cast<char>(key.Char - 'A' + 'a'))};
    case Key::Alt: {
      // Alt goes in front of whatever the character needs: 'x' gives "alt" "x", but 'X' gives
      // "alt" "shift" "x".
      std::vector<std::string> keys = character(key.Char);
      keys.insert(keys.begin(), "alt");
      return keys;
    }
    case Key::Pause:
      break;
  }
  return {};
}
