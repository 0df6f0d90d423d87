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

std::uint8_t Input[256];
std::size_t InputAt;
std::size_t InputEnd;
KeyDecoder Decoder;

}  // namespace

int KeyRead() {
  OutputFlush();
  for (;;) {
    if (InputAt == InputEnd) {
      // The pause only starts once no byte is waiting.
      if (DecoderWaits(Decoder)) {
        pollfd ready{TerminalFd, POLLIN, 0};
        int count = poll(&ready, 1, EscapePauseMs);
        if (count == 0) {
          int key = DecodeKeyPause(Decoder);
          if (key != KeyPending) return key;
          continue;
        }
      }
      ssize_t count = read(TerminalFd, Input, sizeof Input);
      if (count > 0) {
        InputAt = 0;
        InputEnd = static_cast<std::size_t>(count);
      } else if (count < 0 && errno == EINTR) {
        // Whatever the signal did, the caller places the cursor again.
        OutputTakeSignals();
        return KeyNoCharacter;
      } else if (count < 0 && errno == EAGAIN) {
        continue;
      } else {
        // The terminal has hung up: end as the hang-up signal would.
        EndOnSignal(SIGHUP);
      }
    }
    int key = DecodeKeyByte(Decoder, Input[InputAt++]);
    if (key != KeyPending) return key;
  }
}
