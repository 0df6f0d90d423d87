// The Linux keyboard with time: the real KeyRead and its decoder over a
// timeline of terminal bytes arriving in chunks, pauses between them, and
// signals that interrupt the waits (a resize; a stop that lets time pass and
// the continue after it; the break; an ending signal). The clock is the
// timeline's own.
//
// Invariant: the keys KeyRead gives, those with a character code, are the
// keys a reference decoding of the same timeline gives: the decoder fed the
// chunks in order, and a pause ended when no byte came within 50 ms after a
// chunk. Signals are no pause: an Esc stays an Esc, and it never takes
// the next key with it. The run is cut where the break or an ending signal
// comes; KeyRead never gives KeyPending and never waits for ever.
//
// Input: events, each a byte whose low three bits say what (0-4: a chunk of
// 1 + the next byte % 8 bytes from the input, 5: a resize, 6: a stop, 7: the
// break, or an ending signal when bit 3 is set) and whose high bits are the
// time since the event before, in milliseconds (times 2).
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "platform/Platform.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/output.h"
#include "platform/posix/terminal.h"

namespace {

constexpr long PauseMs = 50;
constexpr long StopMs = 200;  // how long a stop lasts

void Check(bool condition, const char* message) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", message);
  std::abort();
}

struct Event {
  enum Kind { Bytes, Resize, Stop, Break, Ending } Kind;
  long At;  // ms on the timeline
  std::vector<std::uint8_t> Chunk;
};

// The timeline and the terminal's side of it.
std::deque<Event> Events;
long Now;
std::vector<std::uint8_t> Arrived;  // bytes the terminal holds, not yet read
bool ScreenChanged, StopRecorded, BreakRecorded, EndRecorded;

struct TimelineOver {};
struct RunEndedBySignal {};

// Lets the next event happen, as a signal or bytes arriving would.
void Happen() {
  Event event = Events.front();
  Events.pop_front();
  Now = event.At;
  switch (event.Kind) {
    case Event::Bytes:
      Arrived.insert(Arrived.end(), event.Chunk.begin(), event.Chunk.end());
      break;
    case Event::Resize:
      ScreenChanged = true;
      break;
    case Event::Stop:
      StopRecorded = true;
      break;
    case Event::Break:
      BreakRecorded = true;
      break;
    case Event::Ending:
      EndRecorded = true;
      break;
  }
}

}  // namespace

// The terminal and the output, as keyboard.cpp sees them.
int TerminalFd = 3;

int WaitFor(int, short, int timeoutMs, unsigned ends) {
  bool recorded = StopRecorded || EndRecorded || ((ends & WaitEndsOnBreak) && BreakRecorded) ||
                  ((ends & WaitEndsOnScreenChange) && ScreenChanged);
  if (recorded) return -1;
  if (!Arrived.empty()) return 1;
  if (Events.empty()) {
    if (timeoutMs < 0) throw TimelineOver{};
    Now += timeoutMs;
    return 0;
  }
  // What comes at the very end of the wait comes too late for it.
  if (timeoutMs >= 0 && Events.front().At >= Now + timeoutMs) {
    Now += timeoutMs;
    return 0;
  }
  bool signal = Events.front().Kind != Event::Bytes;
  Happen();
  return signal ? -1 : 1;
}

bool BreakPending() { return BreakRecorded; }

void TickWhileWriting(bool) {}

void OutputFlush() {}

void OutputTakeSignals() {
  if (EndRecorded) throw RunEndedBySignal{};
  if (StopRecorded) {
    // Stopped for a while, then continued.
    StopRecorded = false;
    Now += StopMs;
    ScreenChanged = true;
  }
}

void FlushAndEndBySignal(int) { throw RunEndedBySignal{}; }

// keyboard.cpp is built with this name for read.
extern "C" ssize_t FuzzRead(int, void* into, std::size_t count) {
  std::size_t n = Arrived.size() < count ? Arrived.size() : count;
  for (std::size_t i = 0; i < n; ++i) static_cast<std::uint8_t*>(into)[i] = Arrived[i];
  Arrived.erase(Arrived.begin(), Arrived.begin() + static_cast<long>(n));
  return static_cast<ssize_t>(n);
}

long NowMs() { return Now; }

namespace {

// The keys the timeline must give: chunks decoded in order, and a pause after
// a chunk when the next chunk, or the end, comes PauseMs later or more, or
// nothing comes at all. The break or an ending signal cuts the run: nothing
// after it counts, and a pause it cuts short gives no key.
std::vector<int> Reference(const std::vector<Event>& timeline) {
  std::vector<const Event*> events;  // chunks, and the end if one comes
  for (const Event& e : timeline) {
    if (e.Kind == Event::Bytes || e.Kind == Event::Break || e.Kind == Event::Ending)
      events.push_back(&e);
    if (e.Kind == Event::Break || e.Kind == Event::Ending) break;
  }
  std::vector<int> keys;
  KeyDecoder decoder;
  for (std::size_t i = 0; i < events.size() && events[i]->Kind == Event::Bytes; ++i) {
    for (std::uint8_t byte : events[i]->Chunk) {
      int key = DecodeKeyByte(decoder, byte);
      if (key != KeyPending) keys.push_back(key);
    }
    if (!DecoderWaits(decoder)) continue;
    if (i + 1 < events.size() && events[i + 1]->At < events[i]->At + PauseMs) continue;
    int key = DecodeKeyPause(decoder);
    if (key != KeyPending) keys.push_back(key);
  }
  return keys;
}

}  // namespace

// The reference decodes UTF-8, and the keyboard decodes in the locale's set:
// the same set on every machine, whatever LANG the fuzzer was started with.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LC_ALL", "C.UTF-8", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Event> timeline;
  long at = 0;
  for (std::size_t i = 0; i < size && timeline.size() < 64;) {
    std::uint8_t op = data[i++];
    at += (op >> 3) * 2;
    Event event{Event::Bytes, at, {}};
    switch (op & 7) {
      case 5:
        event.Kind = Event::Resize;
        break;
      case 6:
        event.Kind = Event::Stop;
        break;
      case 7:
        event.Kind = op & 8 ? Event::Ending : Event::Break;
        break;
      default: {
        std::size_t count = i < size ? 1 + data[i++] % 8 : 1;
        for (; count > 0 && i < size; --count) event.Chunk.push_back(data[i++]);
        if (event.Chunk.empty()) continue;
        break;
      }
    }
    timeline.push_back(std::move(event));
  }
  // A stop moves the clock on by its own length, so what comes after it
  // comes that much later.
  long shift = 0;
  for (Event& e : timeline) {
    e.At += shift;
    if (e.Kind == Event::Stop) shift += StopMs;
  }

  // The keyboard keeps what a run cut short (bytes read, a sequence begun):
  // an empty timeline takes it all out first.
  Events.clear();
  Arrived.clear();
  ScreenChanged = StopRecorded = BreakRecorded = EndRecorded = false;
  try {
    for (;;) KeyRead();
  } catch (const TimelineOver&) {
  }
  Events.assign(timeline.begin(), timeline.end());
  Now = 0;
  std::vector<int> keys;
  try {
    for (int calls = 0;; ++calls) {
      Check(calls < 10000, "KeyRead keeps returning without a key");
      int key = KeyRead();
      Check(key != KeyPending, "KeyRead gave KeyPending");
      // What the caller does: a resize is taken by the screen, the break
      // ends the run.
      ScreenChanged = false;
      if (BreakRecorded) break;
      if (key != KeyNoCharacter) keys.push_back(key);
    }
  } catch (const TimelineOver&) {
  } catch (const RunEndedBySignal&) {
  }

  std::vector<int> wanted;
  for (int key : Reference(timeline))
    if (key != KeyNoCharacter) wanted.push_back(key);
  Check(keys == wanted, "the keys are not those of the timeline");
  return 0;
}
