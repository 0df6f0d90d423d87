// LineText: a byte string of 0 to 255 bytes, held as one unsigned length byte
// followed by that many bytes. No terminator, no translation, no trimming.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t MaxTextLength = 255;

struct LineText {
  std::uint8_t Length;
  std::uint8_t Chars[MaxTextLength];
};

// A LineText holding the characters of a string literal.
template <std::size_t N>
constexpr LineText MakeLineText(const char (&literal)[N]) {
  static_assert(N - 1 <= MaxTextLength, "a LineText holds at most 255 bytes");
  LineText text{};
  text.Length = static_cast<std::uint8_t>(N - 1);
  for (std::size_t i = 0; i + 1 < N; ++i) text.Chars[i] = static_cast<std::uint8_t>(literal[i]);
  return text;
}
