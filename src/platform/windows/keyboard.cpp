// Keys from the console's input events; the break key ends a wait at once.
#include "platform/Platform.h"
#include "platform/windows/key_map.h"
#include "platform/windows/windows_platform.h"

namespace {

// A key held down may come as one event with a repeat count.
int RepeatKey = KeyNoCharacter;
int Repeats;

}  // namespace

void KeepUntilKey() {
  ShowNote("Press any key to close this window.");
  // Keys typed before the note was shown do not close it.
  FlushConsoleInputBuffer(ConsoleIn);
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

int KeyRead() {
  if (Repeats > 0) {
    --Repeats;
    return RepeatKey;
  }
  for (;;) {
    HANDLE waits[] = {ConsoleIn, BreakEvent};
    DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) return KeyNoCharacter;  // the caller takes the break
    if (woke != WAIT_OBJECT_0) ConsoleLost();
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(ConsoleIn, &record, 1, &got)) ConsoleLost();
    if (got == 0 || record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    int code =
        KeyCode(KeyEvent{key.bKeyDown != 0, key.wVirtualKeyCode,
                         static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState});
    if (code == KeyNoCharacter) continue;
    // The window may have been moved or resized while the key was awaited.
    CheckWindow();
    if (key.wRepeatCount > 1) {
      RepeatKey = code;
      Repeats = key.wRepeatCount - 1;
    }
    return code;
  }
}
