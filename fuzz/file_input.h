// The input of the stream targets: two bytes seed the read sizes, the rest is
// the file that opening "file" serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_machine.h"

// A fresh machine serving the input; returns the file. Needs size >= 2.
inline const std::string& ServeFileInput(const std::uint8_t* data, std::size_t size) {
  Machine.Reset();
  Machine.ReadSizes = ReadSizesFrom(static_cast<std::uint32_t>(data[0] | data[1] << 8));
  std::string& file = Machine.Files["file"];
  file.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
  return file;
}
