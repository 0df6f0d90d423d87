// The Linux screen, compiled under these names for the targets that stand
// between it and the core (see fuzz_posix_screen in CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"

ScreenFrame PosixScreenSync(int row, int column);
void PosixScreenPut(int row, int column, const std::uint8_t* bytes, std::size_t count);
void PosixScreenScrollUp();
void PosixScreenClear();
void PosixScreenClearToEnd(int row, int column);
void PosixScreenBell();
void PosixScreenShow(int row, int column);
void PosixScreenEcho(const std::uint8_t* bytes, std::size_t count);
