// Keys from the terminal, decoded by hand.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "key_decoder.h"
#include "output.h"
#include "platform/Platform.h"
#include "terminal.h"

namespace {

// How long a lone ESC waits for the rest of a sequence.
constexpr int EscapePauseMs = 50;

// The keyboard's state: the bytes read and not yet decoded, and the
// decoder, set up for the locale's character set at the first read.
struct KeyboardState {
  std::uint8_t Input[256];
  std::size_t InputAt;
  std::size_t InputEnd;
  KeyDecoder Decoder;
  bool Started;
};
KeyboardState Keys;

// The pause after a byte that may begin a sequence: true when more came
// within it. A signal inside it is acted on and the pause goes on for what
// is left of it, so a resize never turns Esc and the next key into Alt+key.
// False at once on the break, which ends the run.
bool MoreWithinPause() {
  long end = NowMs() + EscapePauseMs;
  for (;;) {
    long left = end - NowMs();
    if (left <= 0) return false;
    int ready = WaitFor(TerminalFd, POLLIN, static_cast<int>(left), WaitEndsOnBreak);
    if (ready >= 0) return ready > 0;
    OutputTakeSignals();
    if (BreakPending()) return false;
  }
}

}  // namespace

int KeyRead() {
  if (!Keys.Started) {
    StartCharacters(Keys.Decoder.Characters, LocaleCodeset());
    Keys.Started = true;
  }
  TickWhileWriting(false);
  for (;;) {
    if (Keys.InputAt == Keys.InputEnd) {
      // The pause only starts once no byte is waiting.
      if (DecoderWaits(Keys.Decoder)) {
        if (!MoreWithinPause()) {
          if (BreakPending()) return KeyNoCharacter;
          int key = DecodeKeyPause(Keys.Decoder);
          if (key != KeyPending) return key;
          continue;
        }
      } else if (WaitFor(TerminalFd, POLLIN, -1, WaitEndsOnBreak | WaitEndsOnScreenChange) < 0) {
        // Whatever the signal did, the caller places the cursor again.
        OutputTakeSignals();
        return KeyNoCharacter;
      }
      ssize_t count = read(TerminalFd, Keys.Input, sizeof Keys.Input);
      if (count > 0) {
        Keys.InputAt = 0;
        Keys.InputEnd = static_cast<std::size_t>(count);
      } else if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      } else {
        // The terminal has hung up: end as the hang-up signal would.
        FlushAndEndBySignal(SIGHUP);
      }
    }
    int key = DecodeKeyByte(Keys.Decoder, Keys.Input[Keys.InputAt++]);
    if (key != KeyPending) return key;
  }
}
