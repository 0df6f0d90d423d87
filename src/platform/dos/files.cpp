// Files through DOS handles, for reading only; handle 0 is standard input.
#include "platform/Platform.h"
#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"

namespace {

constexpr int StandardInput = 0;
// Small: the heap lives in the same 64 KiB.
constexpr std::uint16_t BlockSize = 1024;
std::uint8_t Block[BlockSize];

// What DOS says of the open handle (IOCTL get device information): a device,
// and which. Only one file is open at a time.
constexpr std::uint16_t IsDevice = 0x80;
constexpr std::uint16_t ConsoleInput = 0x01;
constexpr std::uint16_t NulDevice = 0x04;
constexpr std::uint16_t NotAtEnd = 0x40;  // input not at its end
std::uint16_t OpenInfo;

bool IsDeviceOf(std::uint16_t kind) { return (OpenInfo & IsDevice) && (OpenInfo & kind); }

// True when DOS would open exactly this name: an optional drive, then
// components of up to 8 characters with an extension of up to 3, or "." and
// "..". DOS itself would drop trailing blanks and cut long components, which
// would open some other name than the one typed; wildcards would match one.
bool IsExactName(const std::uint8_t* name, std::size_t length) {
  std::size_t i = 0;
  if (length >= 2 && name[1] == ':') i = 2;
  if (i == length) return false;
  while (i < length) {
    if (name[i] == '\\' || name[i] == '/') {
      ++i;
      continue;
    }
    std::size_t base = 0, extension = 0, dots = 0;
    for (; i < length && name[i] != '\\' && name[i] != '/'; ++i) {
      std::uint8_t c = name[i];
      if (c <= ' ' || c == '"' || c == '*' || c == '+' || c == ',' || c == ':' || c == ';' ||
          c == '<' || c == '=' || c == '>' || c == '?' || c == '[' || c == ']' || c == '|')
        return false;
      if (c == '.')
        ++dots;
      else if (dots == 0)
        ++base;
      else
        ++extension;
    }
    bool dotted = base == 0 && extension == 0 && dots <= 2;  // "." or ".."
    if (!dotted && (base == 0 || base > 8 || dots > 1 || extension > 3)) return false;
  }
  return true;
}

// The handle of name, or standard input for an empty one, if it is open at
// all; -1 when it does not open.
int OpenHandle(const std::uint8_t* name, std::size_t length) {
  if (length == 0) return StandardInput;
  if (!IsExactName(name, length)) return -1;
  char path[MaxNameLength + 1];
  for (std::size_t i = 0; i < length; ++i) path[i] = static_cast<char>(name[i]);
  path[length] = '\0';
  // AL = 0: read access only.
  dos::Registers r{0x3D00, 0, 0, dos::Near(path), false};
  dos::CallDos(r);
  return r.Carry ? -1 : r.Ax;
}

// After each read of the console FreeDOS looks for a Ctrl-Z at our buffer's
// offset in its own segment, not in the buffer, and marks the console at the
// end of its input when the byte there is 1Ah: every later read would end
// at once, in this run and the ones after it. Typed text comes from the
// keyboard whatever end DOS has marked; its own Ctrl-Z ends it. The rest of
// the device information is as it was when the console was opened.
void ClearConsoleEnd(int handle) {
  // IOCTL set device information: DH must be 0.
  dos::Registers r{0x4401, static_cast<std::uint16_t>(handle), 0,
                   static_cast<std::uint16_t>((OpenInfo & 0xFF) | NotAtEnd), false};
  dos::CallDos(r);
}

}  // namespace

int FileOpen(const std::uint8_t* name, std::size_t length) {
  int handle = OpenHandle(name, length);
  if (handle < 0) return -1;
  // IOCTL get device information, which also says whether standard input is
  // open at all.
  dos::Registers r{0x4400, static_cast<std::uint16_t>(handle), 0, 0, false};
  dos::CallDos(r);
  if (r.Carry && length == 0) return -1;
  OpenInfo = r.Carry ? 0 : r.Dx;
  // DOS echoes what is typed at the console onto the screen.
  if (IsDeviceOf(ConsoleInput)) HandOverScreen();
  return handle;
}

const std::uint8_t* FileRead(int handle, std::size_t* count) {
  // DOS's NUL device has nothing to read, though some (FreeDOS, DOSBox)
  // answer every read as if full: it ends at once.
  if (IsDeviceOf(NulDevice)) {
    *count = 0;
    return Block;
  }
  if (IsDeviceOf(ConsoleInput)) ClearConsoleEnd(handle);
  dos::Registers r{0x3F00, static_cast<std::uint16_t>(handle), BlockSize, dos::Near(Block), false};
  dos::CallDos(r);
  // Ctrl-C or Ctrl-Break while DOS read typed text: DOS has echoed the text
  // (and a Ctrl-C as ^C) and read on to the line's end; the text ends there
  // and the core shows the break where the echo stopped.
  *count = r.Carry || (IsDeviceOf(ConsoleInput) && BreakFlag != 0) ? 0 : r.Ax;
  return Block;
}

void FileClose(int handle) {
  if (handle == StandardInput) return;  // stays usable
  OpenInfo = 0;
  dos::Registers r{0x3E00, static_cast<std::uint16_t>(handle), 0, 0, false};
  dos::CallDos(r);
}
