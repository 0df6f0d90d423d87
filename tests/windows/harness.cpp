// The Windows side of the Wine runner: starts linelist.exe in the console it
// was started in, with standard input as a scenario asks, and reports what
// the run left in the console.
//
//   harness.exe [--ignore-break] [--detach] REPORT OUT ERR STDIN-KIND [STDIN-NAME] PROGRAM
//
// STDIN-KIND is console, file (NAME), null, pipe (NAME: the bytes of that
// file, written into a pipe and closed) or closed (no standard input handle
// at all). OUT and ERR receive the program's standard output and error.
// --ignore-break hands on "ignore Ctrl-C" as a parent can: the flag itself
// and a process group of its own for the program. --detach leaves the
// console once the program runs, so that it is alone there, as when started
// from Explorer; the report then holds the exit code alone. The
// window is filled in StartColours first and the cursor hidden, so that what
// the program finds at start is not the console's defaults, and what it must
// put back is. The report, one item a line:
//
//   exit CODE
//   before|after input MODE output MODE cursor SIZE VISIBLE cp INPUT OUTPUT
//   window ROWS COLUMNS
//   cursor ROW COLUMN           (from 0, in the window)
//   colours START CELLS-IN-OTHERS FIRST-ROW FIRST-COLUMN FIRST-COLOURS
//   row TEXT                    (each row of the window, UTF-8)
#include <windows.h>

#include <cstdio>
#include <string>

#include "utf8.h"

namespace {

constexpr WORD StartColours = 0x1E;  // yellow on blue

HANDLE Out;

struct State {
  DWORD Input = 0, Output = 0;
  CONSOLE_CURSOR_INFO Cursor{};
  UINT InputPage = 0, OutputPage = 0;
};

State Take(HANDLE in) {
  State s;
  GetConsoleMode(in, &s.Input);
  GetConsoleMode(Out, &s.Output);
  GetConsoleCursorInfo(Out, &s.Cursor);
  s.InputPage = GetConsoleCP();
  s.OutputPage = GetConsoleOutputCP();
  return s;
}

void Print(FILE* report, const char* when, const State& s) {
  std::fprintf(report, "%s input %lx output %lx cursor %lu %d cp %u %u\n", when, s.Input, s.Output,
               s.Cursor.dwSize, s.Cursor.bVisible ? 1 : 0, s.InputPage, s.OutputPage);
}

std::wstring Wide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, w.data(), n);
  w.resize(static_cast<std::size_t>(n - 1));
  return w;
}

// Wine now and then fails an open or a start with an internal error when
// the machine is busy; the same call a moment later goes through.
template <typename Call>
bool Retried(Call call) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) Sleep(200);
    if (call()) return true;
  }
  return false;
}

HANDLE Inheritable(const wchar_t* name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE handle = INVALID_HANDLE_VALUE;
  Retried([&] {
    handle = CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (handle == INVALID_HANDLE_VALUE)
    std::fprintf(stderr, "harness: cannot open %ls (error %lu)\n", name, GetLastError());
  return handle;
}

struct Feed {
  HANDLE Pipe;
  std::wstring From;
};

DWORD WINAPI FeedPipe(void* argument) {
  Feed* feed = static_cast<Feed*>(argument);
  HANDLE file = CreateFileW(feed->From.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  char buffer[4096];
  DWORD got = 0, written = 0;
  while (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &got, nullptr) &&
         got > 0)
    if (!WriteFile(feed->Pipe, buffer, got, &written, nullptr)) break;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  CloseHandle(feed->Pipe);
  return 0;
}

// The break key and the like are for the program; the harness stays.
BOOL WINAPI Ignore(DWORD) { return TRUE; }

}  // namespace

int main(int argc, char** argv) {
  bool ignoreBreak = false, detach = false;
  while (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
    std::string option = argv[1];
    if (option == "--ignore-break")
      ignoreBreak = true;
    else if (option == "--detach")
      detach = true;
    else
      return 2;
    --argc;
    ++argv;
  }
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: harness [--ignore-break] [--detach] REPORT OUT ERR STDIN-KIND "
                 "[STDIN-NAME] PROGRAM\n");
    return 2;
  }
  std::string kind = argv[4];
  bool named = kind == "file" || kind == "pipe";
  if (argc != (named ? 7 : 6)) return 2;
  std::wstring program = Wide(argv[named ? 6 : 5]);
  SetConsoleCtrlHandler(Ignore, TRUE);

  Out = Inheritable(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  HANDLE in = Inheritable(L"CONIN$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(Out, &info);
  SetConsoleTextAttribute(Out, StartColours);
  DWORD done = 0;
  for (SHORT row = info.srWindow.Top; row <= info.srWindow.Bottom; ++row)
    FillConsoleOutputAttribute(Out, StartColours,
                               static_cast<DWORD>(info.srWindow.Right - info.srWindow.Left + 1),
                               COORD{info.srWindow.Left, row}, &done);
  CONSOLE_CURSOR_INFO cursor;
  GetConsoleCursorInfo(Out, &cursor);
  cursor.bVisible = FALSE;
  SetConsoleCursorInfo(Out, &cursor);
  State before = Take(in);

  HANDLE input = INVALID_HANDLE_VALUE;
  Feed feed{};
  if (kind == "console") {
    input = in;
  } else if (kind == "file") {
    input = Inheritable(Wide(argv[5]).c_str(), GENERIC_READ, OPEN_EXISTING);
  } else if (kind == "null") {
    input = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  } else if (kind == "closed") {
    input = nullptr;
  } else if (kind == "pipe") {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write = nullptr;
    if (CreatePipe(&input, &write, &inherit, 0)) {
      SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
      feed = Feed{write, Wide(argv[5])};
    } else {
      std::fprintf(stderr, "harness: cannot make a pipe (error %lu)\n", GetLastError());
    }
  }
  HANDLE out = Inheritable(Wide(argv[2]).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = Inheritable(Wide(argv[3]).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  if (Out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE ||
      out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
    return 3;

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input;
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION child{};
  std::wstring line = L"linelist.exe";
  // The flag is handed on at the start; the harness keeps its handler.
  DWORD flags = 0;
  if (ignoreBreak) {
    SetConsoleCtrlHandler(nullptr, TRUE);
    flags |= CREATE_NEW_PROCESS_GROUP;
  }
  bool started = Retried([&] {
    return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          nullptr, &start, &child) != 0;
  });
  if (ignoreBreak) SetConsoleCtrlHandler(nullptr, FALSE);
  if (!started) {
    std::fprintf(stderr, "harness: cannot start the program (error %lu)\n", GetLastError());
    return 3;
  }
  if (feed.Pipe != nullptr) {
    CloseHandle(input);
    CloseHandle(CreateThread(nullptr, 0, FeedPipe, &feed, 0, nullptr));
  }
  if (detach) FreeConsole();
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(out);
  CloseHandle(err);

  FILE* report = _wfopen(Wide(argv[1]).c_str(), L"wb");
  if (report == nullptr) return 3;
  std::fprintf(report, "exit %lu\n", code);
  if (detach) {
    // No console is left to look at.
    std::fputs("detached\n", report);
    std::fclose(report);
    return 0;
  }
  Print(report, "before", before);
  Print(report, "after", Take(in));
  GetConsoleScreenBufferInfo(Out, &info);
  const SMALL_RECT& w = info.srWindow;
  int rows = w.Bottom - w.Top + 1, columns = w.Right - w.Left + 1;
  std::fprintf(report, "window %d %d\n", rows, columns);
  std::fprintf(report, "cursor %d %d\n", info.dwCursorPosition.Y - w.Top,
               info.dwCursorPosition.X - w.Left);
  std::string text;
  int others = 0, firstRow = 0, firstColumn = 0;
  WORD firstColours = 0;
  for (int r = 0; r < rows; ++r) {
    std::wstring cells(static_cast<std::size_t>(columns), L' ');
    std::basic_string<WORD> colours(static_cast<std::size_t>(columns), 0);
    COORD at{w.Left, static_cast<SHORT>(w.Top + r)};
    ReadConsoleOutputCharacterW(Out, cells.data(), static_cast<DWORD>(columns), at, &done);
    ReadConsoleOutputAttribute(Out, colours.data(), static_cast<DWORD>(columns), at, &done);
    text += "row ";
    for (int c = 0; c < columns; ++c) {
      AppendUtf8(text, cells[static_cast<std::size_t>(c)]);
      if ((colours[static_cast<std::size_t>(c)] & 0xFF) != StartColours && others++ == 0) {
        firstRow = r;
        firstColumn = c;
        firstColours = colours[static_cast<std::size_t>(c)];
      }
    }
    text += "\n";
  }
  std::fprintf(report, "colours %x %d %d %d %x\n", StartColours, others, firstRow, firstColumn,
               firstColours);
  std::fputs(text.c_str(), report);
  std::fclose(report);
  return 0;
}
