// Keys from the console's input events; the break key and a new size of
// the window end a wait at once.
#include "platform/Platform.h"
#include "platform/windows/key_map.h"
#include "platform/windows/windows_platform.h"

namespace {

// A key held down may come as one event with a repeat count.
int RepeatKey = KeyNoCharacter;
int Repeats;

}  // namespace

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
    if (got == 0) continue;
    // The window has another size: shown at once, as the core syncs.
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT && WindowChanged()) return KeyNoCharacter;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    int code =
        KeyCode(KeyEvent{key.bKeyDown != 0, key.wVirtualKeyCode,
                         static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState});
    if (code == KeyNoCharacter) continue;
    LookAtWindowAgain();
    if (key.wRepeatCount > 1) {
      RepeatKey = code;
      Repeats = key.wRepeatCount - 1;
    }
    return code;
  }
}
