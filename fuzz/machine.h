// The machine under the fuzz targets: one file served from memory in blocks
// of changing sizes, a scripted keyboard, and a break key. The screen lives
// in screen_model.h; each target links a screen of its own choosing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// PlatformExit throws this, so an input can run the core to its end.
struct RunEnded {
  int Code;
};
// The keyboard throws this when its script is used up.
struct KeysRanOut {};

// A key that presses the break key instead of typing.
constexpr int BreakKey = -100;

struct Machine {
  std::string File;                 // what FileOpen of any name serves
  std::vector<std::size_t> Blocks;  // FileRead sizes, used in turn (never 0)
  std::vector<int> Keys;            // character codes, KeyNoCharacter, BreakKey
  std::size_t KeyAt = 0;
  bool Break = false;
  int OpenFiles = 0;
};
extern Machine Machine;

// Block sizes for FileRead from a seed: small ones often, so lines cross
// blocks in every way, and now and then a large one.
std::vector<std::size_t> BlockSizes(std::uint32_t seed);

// A fresh machine serving one input as its file: the first two bytes seed
// the block sizes, the rest is the file. Needs size >= 2.
void ServeFileInput(const std::uint8_t* data, std::size_t size);

// Aborts with the message when the condition does not hold.
void Check(bool condition, const char* message);

}  // namespace fuzz
