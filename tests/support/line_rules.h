// The text rules restated plainly over a whole buffer: the oracle that the
// unit tests, fuzz targets, scenario model and benchmarks hold the program's
// block-by-block reading against.
//
// A CR ends a line, with one LF directly after it belonging to the line end;
// the byte 0x1A or the physical end ends the text; a line keeps its first 255
// bytes. A number is one token of bytes above 0x20, its first 32 bytes
// converted as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oracle {

constexpr std::size_t MaxLine = 255;

// Where the text ends: the first end-of-text mark, or the physical end.
inline std::size_t TextEnd(std::string_view bytes) {
  std::size_t at = bytes.find('\x1a');
  return at == std::string_view::npos ? bytes.size() : at;
}

// From at: past the next CR and one LF right after it, or to the text's
// end, which is end.
inline std::size_t PastLineEnd(std::string_view bytes, std::size_t at, std::size_t end) {
  while (at < end && bytes[at] != '\r') ++at;
  if (at == end) return end;
  ++at;
  if (at < end && bytes[at] == '\n') ++at;
  return at;
}

// Calls line(text) for every line until the end of the text, each cut at 255
// bytes; allocates nothing, so a benchmark's driver stays small.
template <typename Visit>
void ForEachLine(std::string_view bytes, Visit line) {
  std::size_t end = TextEnd(bytes), at = 0;
  while (at < end) {
    std::size_t stop = at;
    while (stop < end && bytes[stop] != '\r') ++stop;
    line(bytes.substr(at, stop - at < MaxLine ? stop - at : MaxLine));
    at = PastLineEnd(bytes, stop, end);
  }
}

inline std::vector<std::string> Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  ForEachLine(bytes, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

struct Number {
  std::int32_t Value;
  bool Fails;
  std::size_t Next;  // where the following read starts
};

// One number token from at, with 64-bit arithmetic and no shortcuts.
inline Number ReadNumberAt(std::string_view bytes, std::size_t at) {
  std::size_t end = TextEnd(bytes);
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  while (at < end && byte(at) <= 0x20) ++at;
  if (at == end) return {0, false, end};
  std::size_t stop = at;
  while (stop < end && byte(stop) > 0x20) ++stop;
  std::string_view token = bytes.substr(at, stop - at < 32 ? stop - at : 32);
  Number number{0, true, PastLineEnd(bytes, stop, end)};
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  bool hex = i < token.size() && token[i] == '$';
  if (hex) ++i;
  if (i == token.size()) return number;
  std::uint64_t value = 0;
  for (; i < token.size(); ++i) {
    char c = token[i];
    int digit = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
    if (digit < 0) return number;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > (hex ? 0xFFFFFFFFull : 0x7FFFFFFFull)) return number;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  number.Value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  number.Fails = false;
  return number;
}

}  // namespace oracle
