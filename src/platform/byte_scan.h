// Looking at a run of bytes several bytes a step, for the few byte values a
// caller must find in it: the core's search for the bytes it obeys, and the
// Linux screen's look at whether a run it copies is printable ASCII.
//
// Two forms, chosen by the build, not by the machine: by default sixteen
// bytes a step as one value (the compiler's vector extension, which becomes
// vector registers where the machine has them and plain ones where not),
// short runs unrolled; where the build defines LINELIST_SCAN_WORDS (the DOS
// program, whose code must be small), two machine words a step, in a loop.
//
// A step reads StepBytes bytes at any address. A scan of a run of at least
// StepBytes bytes takes its steps from the start, the last one ending at the
// run's end, over bytes already seen; it gathers what the steps hold and
// looks once at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(LINELIST_SCAN_WORDS)
// Sixteen bytes as one value. Only in the vector form: a machine built for
// small code may have no vector registers to pass one in.
using Step = std::uint8_t __attribute__((vector_size(16), aligned(1)));

inline Step StepAt(const std::uint8_t* p) {
  Step step;
  __builtin_memcpy(&step, p, sizeof step);
  return step;
}

// True when some lane of a comparison's result is set.
inline bool AnyLane(Step lanes) {
  using Halves = std::uint64_t __attribute__((vector_size(16)));
  auto halves = reinterpret_cast<Halves>(lanes);
  return (halves[0] | halves[1]) != 0;
}
#endif

#if defined(LINELIST_SCAN_WORDS)
using ScanWord = std::size_t;
constexpr std::size_t StepBytes = 2 * sizeof(ScanWord);
constexpr bool ScanUnrolled = false;
#else
constexpr std::size_t StepBytes = sizeof(Step);
constexpr bool ScanUnrolled = true;
#endif

// Calls visit(step) for the start of each step over [p, p + count), count >=
// Bytes: first the last step, which ends at the end, then one after another
// from the start. Unrolled, a run of up to four steps, as most lines are,
// takes no loop.
template <std::size_t Bytes = StepBytes, bool Unrolled = ScanUnrolled, typename Visit>
[[gnu::always_inline]] inline void ForEachStep(const std::uint8_t* p, std::size_t count,
                                               Visit visit) {
  const std::uint8_t* last = p + count - Bytes;
  visit(last);
  if (Unrolled && count <= 2 * Bytes) {
    visit(p);
  } else if (Unrolled && count <= 4 * Bytes) {
    visit(p);
    visit(p + Bytes);
    visit(last - Bytes);
  } else {
    for (; p < last; p += Bytes) visit(p);
  }
}

// What the steps seen so far hold of bytes at most Most.
#if defined(LINELIST_SCAN_WORDS)
// The high bit set in each byte that may be at most Most: exact for a word
// as a whole, so long as Most is below 0x80.
using Gathered = ScanWord;
inline Gathered NothingGathered() { return 0; }

template <std::uint8_t Most>
inline Gathered GatherAtMost(const std::uint8_t* p) {
  static_assert(Most < 0x80, "the word form finds only bytes below 0x80");
  constexpr ScanWord Ones = ~ScanWord{0} / 0xFF;
  auto low = [](const std::uint8_t* at) {
    ScanWord word;
    __builtin_memcpy(&word, at, sizeof word);
    return (word - Ones * (Most + 1u)) & ~word;
  };
  return low(p) | low(p + sizeof(ScanWord));
}

inline Gathered Merge(Gathered a, Gathered b) { return a | b; }

template <std::uint8_t>
inline bool HoldsAtMost(Gathered gathered) {
  constexpr ScanWord Highs = ~ScanWord{0} / 0xFF * 0x80;
  return (gathered & Highs) != 0;
}
#else
// The lowest byte seen in each place of the step.
using Gathered = Step;
inline Gathered NothingGathered() { return ~Step{}; }

template <std::uint8_t>
inline Gathered GatherAtMost(const std::uint8_t* p) {
  return StepAt(p);
}

inline Gathered Merge(Gathered a, Gathered b) { return a < b ? a : b; }

template <std::uint8_t Most>
inline bool HoldsAtMost(Gathered gathered) {
  return AnyLane(gathered <= Most);
}
#endif

// True when some byte of [p, p + count), count >= StepBytes, is at most Most.
template <std::uint8_t Most>
[[gnu::always_inline]] inline bool AnyAtMost(const std::uint8_t* p, std::size_t count) {
  Gathered gathered = NothingGathered();
  // Inlined, so that the small code's loop stays one.
  ForEachStep(
      p, count, [&](const std::uint8_t* step) __attribute__((always_inline)) {
        gathered = Merge(gathered, GatherAtMost<Most>(step));
      });
  return HoldsAtMost<Most>(gathered);
}
