// The Windows side of the Wine runner: starts linelist.exe in the console it
// was started in, with standard input as a scenario asks, and reports what
// the run left in the console.
//
//   harness.exe [--ignore-break] [--detach] [--control ASKED ANSWERS] REPORT OUT ERR
//               STDIN-KIND [STDIN-NAME] PROGRAM
//
// STDIN-KIND is console, file (NAME), null, pipe (NAME: the bytes of that
// file, written into a pipe and closed) or closed (no standard input handle
// at all). OUT and ERR receive the program's standard output and error.
// --ignore-break hands on "ignore Ctrl-C" as a parent can: the flag itself
// and a process group of its own for the program. --detach leaves the
// console once the program runs, so that it is alone there, as when started
// from Explorer; the report then holds the exit code alone. --control
// takes requests from the file ASKED (a named pipe), a line each, while the
// program runs, and answers each in ANSWERS:
//
//   resize ROWS COLUMNS  the window to that size, as a person does; "done"
//                        once the program has taken the console's news of it
//   look                 the window as the report has it (window, cursor,
//                        row lines), then "end"
//
// The console is made as Windows makes one: its buffer far taller than its
// window (TallRows), the window at its top. The whole buffer is put in
// StartColours first and the cursor hidden, so that what the program finds
// at start is not the console's defaults, and what it must put back is. The
// report, one item a line:
//
//   exit CODE
//   before|after input MODE output MODE cursor SIZE VISIBLE cp INPUT OUTPUT
//   colours START CELLS-IN-OTHERS FIRST-ROW FIRST-COLUMN FIRST-COLOURS
//   window ROWS COLUMNS TOP LEFT (its place in the buffer)
//   cursor ROW COLUMN VISIBLE   (from 0, in the window)
//   row TEXT                    (each row of the window, UTF-8)
#include <windows.h>

#include <cstdio>
#include <string>

#include "utf8.h"

namespace {

constexpr WORD StartColours = 0x1E;  // yellow on blue
// Windows' own default height of a console's buffer.
constexpr SHORT TallRows = 9001;

HANDLE Out;
HANDLE In;
HANDLE Child;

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

// The window to rows x columns as a person's drag of its border does on
// Windows 10: the buffer as wide as the window, as tall as ever. The window
// must fit in the buffer at every step, so it shrinks first and grows last;
// the buffer is set once more at the end, so that the console's news of the
// change (a buffer size event) comes when the window has its new size.
void ResizeWindow(int rows, int columns) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(Out, &info);
  SMALL_RECT window = info.srWindow;
  if (window.Bottom - window.Top + 1 > rows)
    window.Bottom = static_cast<SHORT>(window.Top + rows - 1);
  if (window.Right - window.Left + 1 > columns)
    window.Right = static_cast<SHORT>(window.Left + columns - 1);
  SetConsoleWindowInfo(Out, TRUE, &window);
  COORD buffer{static_cast<SHORT>(columns),
               info.dwSize.Y > rows ? info.dwSize.Y : static_cast<SHORT>(rows)};
  SetConsoleScreenBufferSize(Out, buffer);
  GetConsoleScreenBufferInfo(Out, &info);
  window = info.srWindow;
  window.Bottom = static_cast<SHORT>(window.Top + rows - 1);
  window.Right = static_cast<SHORT>(window.Left + columns - 1);
  SetConsoleWindowInfo(Out, TRUE, &window);
  SetConsoleScreenBufferSize(Out, buffer);
}

// Whether a buffer size event waits in the console's input for the program.
bool SizeEventUnread() {
  INPUT_RECORD records[64];
  DWORD got = 0;
  if (!PeekConsoleInputW(In, records, 64, &got)) return false;
  for (DWORD i = 0; i < got; ++i)
    if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) return true;
  return false;
}

// The window as the report has it: its size and place, the cursor, and
// each row as UTF-8; with the number of its cells in colours other than
// StartColours and the first of them.
std::string LookAtWindow(int* others, std::string* first) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(Out, &info);
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(Out, &cursor);
  const SMALL_RECT& w = info.srWindow;
  int rows = w.Bottom - w.Top + 1, columns = w.Right - w.Left + 1;
  char line[128];
  std::snprintf(line, sizeof line, "window %d %d %d %d\ncursor %d %d %d\n", rows, columns, w.Top,
                w.Left, info.dwCursorPosition.Y - w.Top, info.dwCursorPosition.X - w.Left,
                cursor.bVisible ? 1 : 0);
  std::string text = line;
  *others = 0;
  for (int r = 0; r < rows; ++r) {
    std::wstring cells(static_cast<std::size_t>(columns), L' ');
    std::basic_string<WORD> colours(static_cast<std::size_t>(columns), 0);
    COORD at{w.Left, static_cast<SHORT>(w.Top + r)};
    DWORD done = 0;
    ReadConsoleOutputCharacterW(Out, cells.data(), static_cast<DWORD>(columns), at, &done);
    ReadConsoleOutputAttribute(Out, colours.data(), static_cast<DWORD>(columns), at, &done);
    text += "row ";
    for (int c = 0; c < columns; ++c) {
      AppendUtf8(text, cells[static_cast<std::size_t>(c)]);
      WORD colour = colours[static_cast<std::size_t>(c)];
      if ((colour & 0xFF) != StartColours && (*others)++ == 0) {
        std::snprintf(line, sizeof line, "%d %d %x", r, c, colour);
        *first = line;
      }
    }
    text += "\n";
  }
  return text;
}

struct Control {
  HANDLE Asked, Answers;
};

void Answer(const Control& control, const std::string& text) {
  DWORD written = 0;
  WriteFile(control.Answers, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

DWORD WINAPI TakeRequests(void* argument) {
  const Control& control = *static_cast<Control*>(argument);
  std::string line;
  char byte;
  DWORD got = 0;
  while (ReadFile(control.Asked, &byte, 1, &got, nullptr) && got == 1) {
    if (byte != '\n') {
      line += byte;
      continue;
    }
    int rows = 0, columns = 0;
    if (std::sscanf(line.c_str(), "resize %d %d", &rows, &columns) == 2) {
      ResizeWindow(rows, columns);
      // Taken once the program has read the event, or has ended.
      while (SizeEventUnread() && WaitForSingleObject(Child, 1) == WAIT_TIMEOUT) {
      }
      Answer(control, "done\n");
    } else if (line == "look") {
      int others = 0;
      std::string first;
      Answer(control, LookAtWindow(&others, &first) + "end\n");
    } else {
      Answer(control, "unknown\n");
    }
    line.clear();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool ignoreBreak = false, detach = false;
  const char* askedName = nullptr;
  const char* answersName = nullptr;
  while (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
    std::string option = argv[1];
    if (option == "--ignore-break") {
      ignoreBreak = true;
    } else if (option == "--detach") {
      detach = true;
    } else if (option == "--control" && argc > 3) {
      askedName = argv[2];
      answersName = argv[3];
      argc -= 2;
      argv += 2;
    } else {
      return 2;
    }
    --argc;
    ++argv;
  }
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: harness [--ignore-break] [--detach] [--control ASKED ANSWERS] REPORT OUT "
                 "ERR STDIN-KIND [STDIN-NAME] PROGRAM\n");
    return 2;
  }
  std::string kind = argv[4];
  bool named = kind == "file" || kind == "pipe";
  if (argc != (named ? 7 : 6)) return 2;
  std::wstring program = Wide(argv[named ? 6 : 5]);
  SetConsoleCtrlHandler(Ignore, TRUE);

  Out = Inheritable(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  HANDLE in = Inheritable(L"CONIN$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  In = in;
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(Out, &info);
  if (info.dwSize.Y < TallRows) SetConsoleScreenBufferSize(Out, COORD{info.dwSize.X, TallRows});
  GetConsoleScreenBufferInfo(Out, &info);
  SetConsoleTextAttribute(Out, StartColours);
  DWORD done = 0;
  FillConsoleOutputAttribute(Out, StartColours,
                             static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y),
                             COORD{0, 0}, &done);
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
  Child = child.hProcess;
  Control control{};
  // Opened after the start, so that the program inherits neither.
  if (askedName != nullptr) {
    control = Control{Inheritable(Wide(askedName).c_str(), GENERIC_READ, OPEN_EXISTING),
                      Inheritable(Wide(answersName).c_str(), GENERIC_WRITE, OPEN_EXISTING)};
    CloseHandle(CreateThread(nullptr, 0, TakeRequests, &control, 0, nullptr));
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
  int others = 0;
  std::string first = "0 0 0";
  std::string window = LookAtWindow(&others, &first);
  std::fprintf(report, "colours %x %d %s\n", StartColours, others, first.c_str());
  std::fputs(window.c_str(), report);
  std::fclose(report);
  return 0;
}
