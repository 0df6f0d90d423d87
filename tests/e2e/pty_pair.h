// What every runner on a pseudo-terminal shares, whatever it starts there:
// the terminal's two ends, whole writes, typed bytes pushed through the
// line discipline, small reads of /proc, root without its override of file
// permissions, the wait for a program to reach a state, and the bytes a
// terminal got written out for a report.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PtyPair {
  int Master = -1, Slave = -1;  // both close-on-exec, the master non-blocking
  std::string SlaveName;
};

// A new pair of rows x columns. Throws std::runtime_error.
PtyPair OpenPtyPair(int rows, int columns);

// The same flags, control characters and speeds.
bool SameModes(const termios& a, const termios& b);

void SetNonBlocking(int fd);
// The bytes outside printable ASCII as \xHH, for a test's own report.
std::string ShownBytes(const std::string& bytes);

// Writes it all, through short writes and EINTR; stops at an error.
void WriteAll(int fd, const void* data, std::size_t count);
// Reads fd, which is non-blocking, through EINTR until nothing is ready or
// at least limit bytes have come, handing each piece to take.
void ReadReady(int fd, std::size_t limit,
               const std::function<void(const char*, std::size_t)>& take);
// Types bytes at the terminal. A poll on the slave runs the kernel's input
// work for them before it returns: a typed Ctrl-C has raised its signal by
// then, however loaded the machine. It reads nothing.
void TypeAt(const PtyPair& pty, const std::vector<std::uint8_t>& bytes);

// A small file of /proc/PID ("stat", "syscall", "task/TID/stat"), read with
// plain calls, as the process may vanish meanwhile; "" then.
std::string ReadProc(pid_t pid, const std::string& name);
// Where descriptor fd of pid leads ("/dev/pts/3", "pipe:[123]", ...), or "".
std::string DescriptorTarget(pid_t pid, long fd);

// Root reads any file; a user of the program would not. Drops the two
// capabilities that let root override file permissions, for good (the
// bounding set keeps them out across exec). False when it cannot.
bool DropFileOverride();

// Resets what a fork inherits from the runner and exec would keep: every
// signal's action and the blocked signals.
void DefaultSignals();
// Ends a forked child that could not start what it should: who, what and
// errno on standard error, exit code 120.
[[noreturn]] void DieInChild(const char* who, const char* what);

// Waits until the run's program has ended or done() holds, draining its
// output meanwhile; false on timeout. Not a pause for the program: Pump
// returns as soon as it writes, and done() is looked at again every few
// milliseconds.
template <class Run>
bool WaitUntil(Run& run, int timeoutSeconds, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  run.Drain();
  while (!run.Exited() && !done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    run.Pump(3);
  }
  return true;
}
