// Files for reading only, and the standard input stream. A console read as
// text (standard input, or a console device named as a file) is read with
// the console's own line editing and echo.
#include "platform/Platform.h"
#include "platform/code_page_437.h"
#include "platform/windows/names.h"
#include "platform/windows/windows_platform.h"

namespace {

constexpr std::size_t ReadSize = 64 * 1024;
constexpr DWORD LineMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

// Typed text is read a few KiB at a time: older consoles serve a read from a
// heap of their own of 64 KiB and fail a larger request.
constexpr DWORD TypedRequest = 2048;

std::uint8_t ReadBuffer[ReadSize];
wchar_t Typed[TypedRequest];

// The one file open at a time; its handle for the core is 0.
struct TextFile {
  HANDLE Handle;
  bool Owned;    // opened by name, closed at the end
  bool Console;  // text typed at the console
  bool InUse;
};
TextFile File;
constexpr int FileHandle = 0;

// Typed lines as bytes: Enter gives CR LF, Ctrl-Z the end-of-text mark. A
// character with no code page 437 byte is dropped, as a key would be.
std::size_t ReadTyped(HANDLE handle) {
  DWORD got = 0;
  BeginBreakableRead();
  BOOL done = !BreakPending() && ReadConsoleW(handle, Typed, TypedRequest, &got, nullptr);
  EndBreakableRead();
  // The break ends the text; the core shows it where the echo stands.
  if (!done || BreakPending()) return 0;
  std::size_t count = 0;
  for (DWORD i = 0; i < got; ++i) {
    int byte = TextByteOf(static_cast<char16_t>(Typed[i]));
    if (byte >= 0) ReadBuffer[count++] = static_cast<std::uint8_t>(byte);
  }
  return count;
}

}  // namespace

int FileOpen(const std::uint8_t* name, std::size_t length) {
  if (File.InUse) return -1;
  TextFile file{INVALID_HANDLE_VALUE, false, false, true};
  if (length == 0) {
    file.Handle = GetStdHandle(STD_INPUT_HANDLE);
    if (file.Handle == nullptr || file.Handle == INVALID_HANDLE_VALUE) return -1;
  } else {
    wchar_t path[MaxNameLength + 1];
    if (!IsExactName(name, length)) return -1;
    for (std::size_t i = 0; i < length; ++i)
      path[i] = static_cast<wchar_t>(TextCharacterOf(name[i]));
    path[length] = L'\0';
    // Never created; a directory does not open without backup semantics.
    file.Handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.Handle == INVALID_HANDLE_VALUE) return -1;
    file.Owned = true;
  }
  DWORD mode;
  if (GetConsoleMode(file.Handle, &mode)) {
    file.Console = true;
    SetConsoleMode(file.Handle, LineMode);
    // The echo starts where the cursor stands, shown before the open.
    HandOverScreen();
  }
  File = file;
  return FileHandle;
}

const std::uint8_t* FileRead(int handle, std::size_t* count) {
  *count = 0;
  if (handle != FileHandle || !File.InUse) return ReadBuffer;
  if (File.Console) {
    *count = ReadTyped(File.Handle);
    return ReadBuffer;
  }
  DWORD got = 0;
  BeginBreakableRead();
  BOOL done = !BreakPending() && ReadFile(File.Handle, ReadBuffer, ReadSize, &got, nullptr);
  EndBreakableRead();
  // A pipe's end, a read error and a read cut short by the break key all end
  // the text; the core shows the break.
  if (done) *count = got;
  return ReadBuffer;
}

void FileClose(int handle) {
  if (handle != FileHandle || !File.InUse) return;
  if (File.Console) SetConsoleMode(File.Handle, KeyboardMode);
  if (File.Owned) CloseHandle(File.Handle);
  File.InUse = false;
}
