// The files the DOS test harness reads and writes, shared by HARNESS.COM and
// the runner on the host. All numbers are little-endian.
//
// Script (one per scenario, named on the harness's command line):
//   "LLS1", Flags, Mode, FillCharacter, FillAttribute, CursorRow, CursorColumn,
//   Child[64], StdinName[64], DumpName[64] (NUL-terminated DOS paths),
//   EventCount (u16), Events (u16 each).
// An event is a key as the BIOS returns it (scan code << 8 | character), or
// one of the markers below.
//
// Dump (written after the child has ended):
//   "LLD1", ExitCode (u8), ExitType (u8, int 21h AH=4Dh), ExecError (u16),
//   ChangedVectors (u8), Changed[16] (vector numbers), SnapshotCount (u8),
//   then SnapshotCount snapshots.
#pragma once

#include <cstdint>

namespace harness {

constexpr std::uint8_t StdinRedirected = 0x01;  // from the file StdinName
constexpr std::uint8_t SetMode = 0x02;          // start in video mode Mode
constexpr std::uint8_t FillScreen = 0x04;       // fill and place the cursor

constexpr std::uint16_t EventBreak = 0xFFFF;     // Ctrl-Break while it waits
constexpr std::uint16_t EventBreakNow = 0xFFFD;  // Ctrl-Break at once
constexpr std::uint16_t EventSnapshot = 0xFFFE;  // the screen as it waits

constexpr int Rows = 25;
constexpr int Columns = 80;
constexpr int MaxEvents = 1024;
constexpr int MaxSnapshots = 8;
constexpr int MaxChanged = 16;
constexpr int PathLength = 64;

struct Script {
  char Magic[4];
  std::uint8_t Flags;
  std::uint8_t Mode;
  std::uint8_t FillCharacter;
  std::uint8_t FillAttribute;
  std::uint8_t CursorRow;
  std::uint8_t CursorColumn;
  char Child[PathLength];
  char StdinName[PathLength];
  char DumpName[PathLength];
  std::uint16_t EventCount;
  std::uint16_t Events[MaxEvents];
} __attribute__((packed));

// Why a snapshot was taken.
constexpr std::uint8_t AtMarker = 0;  // an EventSnapshot was reached
constexpr std::uint8_t AtRunOut = 1;  // the child waited after the last key
constexpr std::uint8_t AtEnd = 2;     // the child had ended

struct Snapshot {
  std::uint8_t Kind;
  std::uint8_t Mode;
  std::uint8_t CursorRow;
  std::uint8_t CursorColumn;
  std::uint16_t Bells;                  // rung so far
  std::uint16_t Cells[Rows * Columns];  // attribute << 8 | character
} __attribute__((packed));

struct DumpHeader {
  char Magic[4];
  std::uint8_t ExitCode;
  std::uint8_t ExitType;
  std::uint16_t ExecError;
  std::uint8_t ChangedVectors;
  std::uint8_t Changed[MaxChanged];
  std::uint8_t SnapshotCount;
} __attribute__((packed));

}  // namespace harness
