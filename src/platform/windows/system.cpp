// Start-up, the break key and the one way out. Whatever the platform changes
// in the console is put back in RestoreConsole, which every end of the run
// goes through: the normal end, the break key, the window closed, no memory.
#include "platform/Platform.h"
#include "platform/windows/key_map.h"
#include "platform/windows/windows_platform.h"

HANDLE ConsoleOut = INVALID_HANDLE_VALUE;
HANDLE ConsoleIn = INVALID_HANDLE_VALUE;
HANDLE BreakEvent;

namespace {

DWORD OriginalInputMode;
DWORD OriginalOutputMode;
bool HaveInputMode;
bool HaveOutputMode;

volatile LONG BreakFlag;
volatile LONG InBreakableRead;
HANDLE MainThread;
DWORD MainThreadId;
CRITICAL_SECTION ExitLock;

void WriteError(const char* text) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD length = 0;
  while (text[length] != '\0') ++length;
  DWORD written;
  if (error != nullptr && error != INVALID_HANDLE_VALUE)
    WriteFile(error, text, length, &written, nullptr);
}

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// Harmless to call again; a console that is gone ignores it.
void RestoreConsole() {
  RestoreScreen();
  if (HaveInputMode) SetConsoleMode(ConsoleIn, OriginalInputMode);
  if (HaveOutputMode) SetConsoleMode(ConsoleOut, OriginalOutputMode);
}

bool InRead() { return InterlockedCompareExchange(&InBreakableRead, 0, 0) != 0; }

// The break came while a read that no cancel ends holds the main thread (a
// device such as COM1): the core ends the run from here, as it would
// itself, once the main thread is held where it waits.
void EndStuckRead() {
  // Held before it returns to the program's own code, wherever the read
  // leaves it.
  SuspendThread(MainThread);
  if (!InRead()) {
    // Out of the read just now: the main thread takes the break itself.
    ResumeThread(MainThread);
    return;
  }
  EndRunOnBreak();
}

// Runs on a thread of its own while the main one goes on.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: {
      InterlockedExchange(&BreakFlag, 1);
      SetEvent(BreakEvent);
      // A read may be just about to start: try again until it is cut short
      // or over, for a bounded time; one that stays is ended from here.
      bool cancelled = false;
      for (int tries = 0; InRead(); ++tries) {
        if (tries == 200) {
          EndStuckRead();
          break;
        }
        if (!cancelled) cancelled = CancelSynchronousIo(MainThread) != 0;
        Sleep(5);
      }
      return TRUE;
    }
    default:
      // The window is closing (or the session ends): the system ends the
      // process once this returns, so end it here, the console put back.
      // The main thread may hold any lock, so no exit handlers run.
      EnterCriticalSection(&ExitLock);
      RestoreConsole();
      TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
      return TRUE;
  }
}

}  // namespace

void PlatformStart() {
  InitializeCriticalSection(&ExitLock);
  ConsoleOut = OpenConsole(L"CONOUT$");
  ConsoleIn = OpenConsole(L"CONIN$");
  if (ConsoleOut == INVALID_HANDLE_VALUE || ConsoleIn == INVALID_HANDLE_VALUE) {
    WriteError("linelist: needs a console\r\n");
    ExitProcess(1);
  }
  BreakEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &MainThread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  MainThreadId = GetCurrentThreadId();
  // A parent may have handed on "ignore Ctrl-C" (a process group of its own
  // does too); here it is the break key whatever the parent did.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnControl, TRUE);
  HaveInputMode = GetConsoleMode(ConsoleIn, &OriginalInputMode) != 0;
  HaveOutputMode = GetConsoleMode(ConsoleOut, &OriginalOutputMode) != 0;
  SetConsoleMode(ConsoleIn, KeyboardMode);
  // The bell and the ^C of typed text are written as text.
  if (HaveOutputMode) SetConsoleMode(ConsoleOut, OriginalOutputMode | ENABLE_PROCESSED_OUTPUT);
  if (!StartScreen()) {
    RestoreConsole();
    WriteError("linelist: not enough memory\r\n");
    ExitProcess(1);
  }
}

namespace {

// Alone on its console (started from Explorer or a shortcut), the window
// closes as the program ends: what the run left stays until a key. A break
// asked to end at once.
bool AloneOnConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

// Waits until a key is pressed (or the break key).
void AwaitAnyKey() {
  for (;;) {
    HANDLE waits[] = {ConsoleIn, BreakEvent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(ConsoleIn, &record, 1, &got)) return;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !IsModifierKey(record.Event.KeyEvent.wVirtualKeyCode))
      return;
  }
}

// Keeps the screen as it is until a key is pressed (or the break key).
void KeepUntilKey() {
  ShowNote("Press any key to close this window.");
  // Keys typed before the note was shown do not close it.
  FlushConsoleInputBuffer(ConsoleIn);
  AwaitAnyKey();
  // As after the console's own pause: where the console outlives the
  // program (a terminal under Wine), what comes next starts on a row of its
  // own, not after the note.
  DWORD written;
  WriteConsoleW(ConsoleOut, L"\r\n", 2, &written, nullptr);
}

}  // namespace

void PlatformExit(int code) {
  if (code != BreakExitCode && AloneOnConsole()) KeepUntilKey();
  EnterCriticalSection(&ExitLock);
  ShowScreen();
  RestoreConsole();
  // From the break's thread (EndRunOnBreak) the main thread is held where
  // it may hold any lock: no exit handlers run.
  if (GetCurrentThreadId() != MainThreadId)
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}

void ConsoleLost() {
  EnterCriticalSection(&ExitLock);
  RestoreConsole();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool PlatformTakeBreak() { return InterlockedExchange(&BreakFlag, 0) != 0; }

bool BreakPending() { return InterlockedCompareExchange(&BreakFlag, 0, 0) != 0; }

void BeginBreakableRead() { InterlockedExchange(&InBreakableRead, 1); }

void EndBreakableRead() { InterlockedExchange(&InBreakableRead, 0); }
