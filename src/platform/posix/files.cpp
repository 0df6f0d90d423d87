// Files for reading only, and the standard input stream.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "characters.h"
#include "output.h"
#include "platform/Platform.h"
#include "screen.h"
#include "terminal.h"

namespace {

constexpr std::size_t BlockSize = 64 * 1024;
std::uint8_t Block[BlockSize];

// What the one file open is.
struct OpenFile {
  // A terminal read as text: its own line editing, Enter as CR LF.
  bool ReadingTerminal;
  // That terminal is the user's own, which shows the break key as ^C itself.
  bool EchoesBreak;
  // Anything but a regular file may keep a read waiting (a pipe, a FIFO, a
  // terminal): such a read waits in WaitFor first, where signals are seen.
  bool MayWait;
  // What is typed is taken as the keys are: each character its code page 437
  // byte, one that the code page has not dropped.
  CharacterDecoder Typed;
};
OpenFile Opened;

// The prompt and the cursor below it reach the terminal before its own line
// editing takes over, which then moves the cursor as it echoes.
void ReadTerminalAsText(int fd) {
  OutputFlush();
  StartCharacters(Opened.Typed, LocaleCodeset());
  Opened.EchoesBreak = EnterLineMode(fd);
  ScreenHandOver();
}

}  // namespace

int FileOpen(const std::uint8_t* name, std::size_t length) {
  int fd = -1;
  if (length == 0) {
    fd = STDIN_FILENO;
    if (fcntl(fd, F_GETFD) < 0) return -1;
  } else {
    // Each character in the locale's set, as it was typed: up to four bytes.
    char path[MaxNameLength * 4 + 1];
    if (!NameInCodeset(name, length, LocaleCodeset(), path, sizeof path)) return -1;
    // Non-blocking, so a FIFO with no writer yet does not hold the open
    // itself: its first read waits for one instead.
    do {
      fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0 && errno == EINTR) OutputTakeSignals();
    } while (fd < 0 && errno == EINTR && !BreakPending());
    if (fd < 0) return -1;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    if (fd != STDIN_FILENO) close(fd);
    return -1;
  }
  Opened.MayWait = !S_ISREG(status.st_mode);
  Opened.ReadingTerminal = isatty(fd) != 0;
  if (Opened.ReadingTerminal) ReadTerminalAsText(fd);
  return fd;
}

const std::uint8_t* FileRead(int handle, std::size_t* count) {
  // A terminal line becomes at most twice as long: each LF turns into CR LF.
  std::size_t room = Opened.ReadingTerminal ? BlockSize / 2 : BlockSize;
  std::uint8_t* into = Opened.ReadingTerminal ? Block + BlockSize / 2 : Block;
  if (Opened.MayWait) TickWhileWriting(false);  // its waits look at signals themselves
  ssize_t got;
  for (;;) {
    int ready = Opened.MayWait ? WaitFor(handle, POLLIN, -1, WaitEndsOnBreak) : 1;
    if (ready < 0) {
      OutputTakeSignals();
      if (!BreakPending()) continue;
      // The terminal's line editing has shown it as ^C (ECHOCTL). Another
      // terminal read as text shows nothing: the break was typed on this one.
      if (Opened.ReadingTerminal && Opened.EchoesBreak) ScreenTerminalShowedBreak();
      got = 0;  // the core shows the break
      break;
    }
    got = read(handle, into, room);
    if (got >= 0 || (errno != EINTR && errno != EAGAIN)) break;
  }
  if (got <= 0) {
    *count = 0;
    return Block;
  }
  if (!Opened.ReadingTerminal) {
    *count = static_cast<std::size_t>(got);
    return Block;
  }
  std::size_t out = 0;
  for (ssize_t i = 0; i < got; ++i) {
    int byte = into[i];
    if (byte >= 0x80 || CharacterPending(Opened.Typed)) {
      int code = DecodeCharacter(Opened.Typed, into[i]);
      if (code == ByteOfItsOwn) code = byte;
      if (code < 0) continue;
      byte = code;
    }
    if (byte == '\n') Block[out++] = '\r';
    Block[out++] = static_cast<std::uint8_t>(byte);
  }
  *count = out;
  return Block;
}

void FileClose(int handle) {
  if (Opened.ReadingTerminal) {
    Opened.ReadingTerminal = false;
    EnterRawMode();
  }
  if (handle != STDIN_FILENO) close(handle);
}
