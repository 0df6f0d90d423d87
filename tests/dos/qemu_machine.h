// A PC under QEMU, booted from a floppy image, that the FreeDOS runner drives
// as a person would: keys typed on its keyboard, the text screen read from
// its video memory.
//
// Two sockets join it to the host: QMP (keys, memory dumps, quit) and the
// debug console port E9h, over which AID.COM inside the machine reports, one
// line at a time, what happens there ("W" when the machine waits for a key).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "checks.h"
#include "scenario.h"

struct MachineSetup {
  std::filesystem::path Image;  // a floppy image the machine may write to
  std::filesystem::path Work;   // sockets, dumps and QEMU's log go here
};

// What the machine shows at one moment.
struct MachineScreen {
  int Rows = 25, Columns = 80;
  std::vector<std::uint16_t> Cells;  // attribute << 8 | character, row by row
  int CursorRow = 0, CursorColumn = 0;
  std::uint8_t Mode = 0;
  std::array<std::uint8_t, 0x500> Low{};  // the vectors (0-3FFh) and the BIOS data area
};

class QemuMachine {
 public:
  // Boots the machine; throws std::runtime_error when QEMU cannot start.
  explicit QemuMachine(const MachineSetup& setup);
  ~QemuMachine();
  QemuMachine(const QemuMachine&) = delete;
  QemuMachine& operator=(const QemuMachine&) = delete;

  // The next line from AID.COM, without its line end; nothing when none
  // came within timeoutMs or the machine is gone.
  std::optional<std::string> NextMessage(int timeoutMs);

  // Presses the keys together and lets them go (QEMU's key codes, such as
  // "shift" "a", or "ctrl" "pause" for Ctrl-Break).
  void Press(const std::vector<std::string>& keys);

  MachineScreen Screen();

 private:
  // Ends QEMU, asked to quit or else killed.
  void Stop();
  std::string Command(const std::string& json);
  void Dump(std::uint32_t address, std::uint32_t size, void* into);

  std::filesystem::path work_;
  pid_t pid_ = -1;
  int qmp_ = -1;
  int console_ = -1;
  std::string qmpBuffer_, consoleBuffer_;
};

// The screen as the table's checks see it.
Shot ShotOf(const MachineScreen& screen);

// The QEMU key codes of the keys that make key on a US keyboard, pressed
// together (none for a pause).
std::vector<std::string> QemuKeys(const Key& key);
// Ctrl-Break.
std::vector<std::string> BreakKeys();
