// Files for reading only, and the standard input stream. A console read as
// text (standard input, or a console device named as a file) is read with
// the console's own line editing and echo.
#include "platform/Platform.h"
#include "platform/code_page_437.h"
#include "platform/windows/names.h"
#include "platform/windows/windows_platform.h"

namespace {

constexpr std::size_t BlockSize = 64 * 1024;
constexpr std::size_t MaxName = 79;
constexpr DWORD LineMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

std::uint8_t Block[BlockSize];
wchar_t Typed[BlockSize / 2];

struct FileSlot {
  HANDLE Handle;
  bool Owned;    // opened by name, closed at the end
  bool Console;  // text typed at the console
  bool InUse;
};
FileSlot Files[4];

FileSlot* Find(int handle) {
  if (handle < 0 || handle >= static_cast<int>(sizeof Files / sizeof Files[0])) return nullptr;
  return Files[handle].InUse ? &Files[handle] : nullptr;
}

// Typed lines as bytes: Enter gives CR LF, Ctrl-Z the end-of-text mark. A
// character with no code page 437 byte is dropped, as a key would be.
std::size_t ReadTyped(HANDLE handle) {
  DWORD got = 0;
  BeginBreakableRead();
  BOOL done =
      !BreakPending() && ReadConsoleW(handle, Typed, sizeof Typed / sizeof Typed[0], &got, nullptr);
  EndBreakableRead();
  // The console echoed where the typing stands.
  ForgetScreen();
  if (BreakPending()) EndTypedTextWithBreak();
  if (!done) return 0;
  std::size_t count = 0;
  for (DWORD i = 0; i < got; ++i) {
    int byte = TextByteOf(static_cast<char16_t>(Typed[i]));
    if (byte >= 0) Block[count++] = static_cast<std::uint8_t>(byte);
  }
  return count;
}

}  // namespace

int FileOpen(const std::uint8_t* name, std::size_t length) {
  int slot = 0;
  while (slot < static_cast<int>(sizeof Files / sizeof Files[0]) && Files[slot].InUse) ++slot;
  if (slot == static_cast<int>(sizeof Files / sizeof Files[0])) return -1;
  FileSlot file{INVALID_HANDLE_VALUE, false, false, true};
  if (length == 0) {
    file.Handle = GetStdHandle(STD_INPUT_HANDLE);
    if (file.Handle == nullptr || file.Handle == INVALID_HANDLE_VALUE) return -1;
  } else {
    wchar_t path[MaxName + 1];
    if (length > MaxName || !IsExactName(name, length)) return -1;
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
    // The echo starts where the cursor stands.
    FlushScreen();
    SetConsoleMode(file.Handle, LineMode);
  }
  Files[slot] = file;
  return slot;
}

const std::uint8_t* FileRead(int handle, std::size_t* count) {
  *count = 0;
  FileSlot* file = Find(handle);
  if (file == nullptr) return Block;
  if (file->Console) {
    *count = ReadTyped(file->Handle);
    return Block;
  }
  DWORD got = 0;
  BeginBreakableRead();
  BOOL done = !BreakPending() && ReadFile(file->Handle, Block, BlockSize, &got, nullptr);
  EndBreakableRead();
  // A pipe's end, a read error and a read cut short by the break key all end
  // the text; the next console write shows the break.
  if (done) *count = got;
  return Block;
}

void FileClose(int handle) {
  FileSlot* file = Find(handle);
  if (file == nullptr) return;
  if (file->Console) SetConsoleMode(file->Handle, KeyboardMode);
  if (file->Owned) CloseHandle(file->Handle);
  file->InUse = false;
}
