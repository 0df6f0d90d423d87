/*
 * Works out what the screen must show, for comparison with the real program. ModelLoad splits a
 * file's bytes into lines, ModelDelete and ModelInsert edit them in place by numbers counted from
 * 1, and ModelListing plays the result onto a grid of cells, with Cp437 turning bytes into glyphs.
 * The functions share no state but the table of glyphs, built once at first use.
 */
#include "model.h"

#include <iconv.h>

#include <climits>
#include <cstring>
#include <stdexcept>

#include "utf8.h"

namespace {

// The glyphs of the control range, which iconv maps to controls.
constexpr std::uint32_t LowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// The upper half as glibc's IBM437 converter has it.
struct HighHalf {
  std::uint32_t Codes[128];
  HighHalf() {
    // The byte order is named because plain UTF-32 would put a byte-order mark before the
    // character, and out has room for one code only.
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no IBM437");
    for (int i = 0; i < 128; ++i) {
      char in = static_cast<char>(0x80 + i);
      unsigned char out[4] = {};
      char* inp = &in;
      char* outp = reinterpret_cast<char*>(out);
      std::size_t inLeft = 1, outLeft = 4;
      if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1))
        throw std::runtime_error("iconv IBM437 fails on a byte");
      // The top byte is widened before its shift, as shifting it as an int could reach the sign
      // bit.
      Codes[i] =
          out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<std::uint32_t>(out[3]) << 24);
    }
    iconv_close(cd);
  }
};

const std::uint8_t Inserted[] = "This string to be inserted before line specified";

}  // namespace

std::uint32_t Cp437(std::uint8_t byte) {
  static const HighHalf high;
  if (byte < 0x20) return LowGlyphs[byte];
  if (byte == 0x7F) return 0x2302;
  if (byte < 0x80) return byte;
  return high.Codes[byte - 0x80];
}

// Only CR ends a line, and an LF right after it goes with it; a lone LF stays in the line as a
// byte. "A\r\nB" gives two lines, "A\r\n" one, and empty text none. Bytes past the 255th of a line
// are read but dropped.
std::vector<Line> ModelLoad(const std::vector<std::uint8_t>& text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < text.size() && text[at] != 0x1A) {
    Line line;
    while (at < text.size() && text[at] != '\r' && text[at] != 0x1A) {
      if (line.size() < 255) line.push_back(text[at]);
      ++at;
    }
    if (at < text.size() && text[at] == '\r') {
      ++at;
      if (at < text.size() && text[at] == '\n') ++at;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void ModelDelete(std::vector<Line>& lines, long n) {
  // Line numbers are 16-bit; a number outside names no line.
  if (n < 1 || n > SHRT_MAX || static_cast<std::size_t>(n) > lines.size()) return;
  lines.erase(lines.begin() + (n - 1));
}

// With three lines, n = 2 inserts at index 1, n = 4 at the end, and n = 5 at the end too. Zero and
// negative numbers go to the front, before n - 1 is cast to an unsigned type.
void ModelInsert(std::vector<Line>& lines, long n) {
  Line text(Inserted, Inserted + sizeof Inserted - 1);
  std::size_t at;
  if (n <= 1)
    at = 0;
  else if (n > SHRT_MAX || static_cast<std::size_t>(n - 1) > lines.size())
    at = lines.size();
  else
    at = static_cast<std::size_t>(n - 1);
  lines.insert(lines.begin() + static_cast<long>(at), std::move(text));
}

ModelScreen ModelListing(const std::vector<Line>& lines, int rows, int columns) {
  std::vector<std::vector<std::uint32_t>> cells(
      static_cast<std::size_t>(rows),
      std::vector<std::uint32_t>(static_cast<std::size_t>(columns), ' '));
  int row = 0, column = 0, bells = 0;
  auto down = [&] {
    if (row + 1 < rows) {
      ++row;
    } else {
      cells.erase(cells.begin());
      cells.emplace_back(static_cast<std::size_t>(columns), ' ');
    }
  };
  auto put = [&](std::uint8_t byte) {
    switch (byte) {
      case 0x07:
        ++bells;
        return;
      case 0x08:
        if (column > 0) --column;
        return;
      case 0x0D:
        column = 0;
        return;
      case 0x0A:
        down();
        return;
      default:
        break;
    }
    cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = Cp437(byte);
    // The wrap comes at once, not with the next character: a line of exactly 80 bytes on 80
    // columns has already moved down when its CR LF moves down again, leaving a blank row.
    if (++column == columns) {
      column = 0;
      down();
    }
  };
  for (const Line& line : lines) {
    for (std::uint8_t byte : line) put(byte);
    put('\r');
    put('\n');
  }
  ModelScreen screen;
  for (auto& cellRow : cells) {
    std::string text;
    for (std::uint32_t code : cellRow) AppendUtf8(text, code);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    screen.Rows.push_back(std::move(text));
  }
  screen.CursorRow = row;
  screen.CursorColumn = column;
  screen.Bells = bells;
  return screen;
}
