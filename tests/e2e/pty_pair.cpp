/*
 * Wraps the system calls for running a program on a pseudo-terminal: opening and comparing
 * terminals, moving bytes, looking into /proc, and preparing a forked child. Apart from
 * OpenPtyPair, which throws, failures show as an empty string, false or an early return.
 * DropFileOverride and DefaultSignals change the calling process itself, and DieInChild ends it.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

PtyPair OpenPtyPair(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  PtyPair pty;
  if (openpty(&pty.Master, &pty.Slave, nullptr, nullptr, &size) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  fcntl(pty.Master, F_SETFD, FD_CLOEXEC);
  fcntl(pty.Slave, F_SETFD, FD_CLOEXEC);
  SetNonBlocking(pty.Master);
  pty.SlaveName = ttyname(pty.Slave);
  return pty;
}

// The fields are compared one by one, since a comparison of the whole structure would take in
// padding and c_line as well.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Apart from EINTR, any error ends the loop with the rest unwritten and no word to the caller; on
// a full non-blocking descriptor EAGAIN does so too.
void WriteAll(int fd, const void* data, std::size_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

void ReadReady(int fd, std::size_t limit,
               const std::function<void(const char*, std::size_t)>& take) {
  char buffer[65536];
  // The limit is looked at before a read, not within it, so a limit of 1 can still bring 65536
  // bytes. End of file and any error but EINTR end the loop just as an empty descriptor does.
  for (std::size_t got = 0; got < limit;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      take(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

void TypeAt(const PtyPair& pty, const std::vector<std::uint8_t>& bytes) {
  WriteAll(pty.Master, bytes.data(), bytes.size());
  pollfd pushed{pty.Slave, POLLIN, 0};
  poll(&pushed, 1, 0);
}

std::string ReadProc(pid_t pid, const std::string& name) {
  std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[1024];
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

std::string DescriptorTarget(pid_t pid, long fd) {
  char target[256];
  std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

bool DropFileOverride() {
  if (geteuid() != 0) return true;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // Version 3 of the interface takes two 32-bit words per set. Both capabilities have numbers
  // below 32 (1 and 2), so the mask clears bits 1 and 2 of the first word and the second goes back
  // as it was read.
  std::uint32_t mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  data[0].effective &= mask;
  data[0].permitted &= mask;
  data[0].inheritable &= mask;
  return syscall(SYS_capset, &header, data) == 0;
}

void DefaultSignals() {
  // SIGKILL and SIGSTOP refuse a new action; their failure is ignored, as they always have the
  // default one.
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void DieInChild(const char* who, const char* what) {
  char text[256];
  int n = std::snprintf(text, sizeof text, "%s: %s: %s\n", who, what, std::strerror(errno));
  if (n > 0) (void)!write(2, text, static_cast<std::size_t>(n));
  // _exit, not exit: the child holds a copy of the parent's unflushed stdio buffers and exit
  // handlers, which must not run twice.
  _exit(120);
}

std::string ShownBytes(const std::string& bytes) {
  std::string shown;
  // Unsigned, so that E9h prints as \xE9 and not as a sign-extended FFFFFFE9.
  for (unsigned char byte : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    shown += byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte)) : hex;
  }
  return shown;
}
