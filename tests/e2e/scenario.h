// The screen scenario table, read from its plain-text form (see README.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// One part of a fixture's bytes.
struct Piece {
  enum Kind { Literal, Repeat, Seq, Range, Random } Kind = Literal;
  Bytes Text;             // Literal, Repeat; Seq: the bytes before the number
  Bytes After;            // Seq: the bytes after the number
  std::int64_t From = 0;  // Seq, Range; Random: the seed
  std::int64_t To = 0;    // Seq, Range; Random: the count; Repeat: the count
  int Without = -1;       // Random: a byte value never drawn
};

struct Fixture {
  enum Kind { File, Directory, Fifo } Kind = File;
  std::string Name;
  std::vector<Piece> Pieces;
  bool Unreadable = false;
  std::size_t Chunk = 0;  // Fifo: bytes per write; 0: nobody ever writes it
};

// Every byte a fixture holds, in order.
Bytes FixtureBytes(const Fixture& fixture);

// One key: the bytes a Linux terminal sends for it, in one write. A pause
// has no bytes.
struct Key {
  Bytes Sent;
  bool Pause = false;
  std::string Name;  // for messages
};

struct Step {
  enum Kind {
    Type,
    Send,
    WaitIdle,
    WaitReading,
    WaitBusy,
    WaitStalled,
    WaitPause,
    WaitOutput,
    Signal,
    Resize,
    Stall,
    Shell,
    // Expectations.
    Screen,
    Row,
    RowEnds,
    Nowhere,
    Cursor,
    Stopped,
    Modes,
  } Kind = Type;
  std::vector<Key> Keys;           // Type; Send and Shell hold one
  bool Now = false;                // Type: first key without waiting
  std::int64_t Count = 0;          // WaitOutput
  int SignalNumber = 0;            // Signal
  int Rows = 0, Columns = 0;       // Resize; Cursor: row, column
  int FirstRow = 1;                // Screen, Row
  std::vector<std::string> Lines;  // Screen, Row: expected rows (UTF-8)
  enum ModeKind { Original, Raw, LineEditing } Wanted = Original;  // Modes
  int Line = 0;                                                    // where it stands in the file

  bool IsAction() const { return Kind <= Shell; }
};

struct Scenario {
  std::string Name;
  std::string File;  // the table file it came from
  int Line = 0;
  std::string About;
  std::string Only;  // "", "linux" or "dos"
  // A fault of the program that this scenario shows, on a platform ("" for
  // every one): the scenario is expected to fail there until it is mended.
  std::string KnownFault, KnownFaultOn;
  std::vector<Fixture> Fixtures;
  enum Input { StdinTty, StdinFile, StdinNull, StdinPipe, StdinClosed } Stdin = StdinTty;
  std::string StdinName;
  bool NoTerminal = false;
  int Rows = 25, Columns = 80;
  std::string Locale = "C.UTF-8";
  std::int64_t MemoryLimit = 0;
  std::vector<Step> Steps;
  // Checked once the program has ended.
  std::optional<int> ExitCode;
  int ExitSignal = 0;
  std::optional<int> EndedWithinMs;  // after the last step
  std::optional<int> Bells;
  std::optional<int> StderrLines;
  std::vector<std::string> StderrHas;
  bool Model = false;
  struct Listing {
    std::string Name;
    int Delete = 0, Insert = 0;
  };
  std::optional<Listing> FinalListing;
};

// Reads every scenario of one table file. Throws std::runtime_error with the
// file and line on a malformed table.
std::vector<Scenario> ReadScenarios(const std::string& path);

// The number of a signal name such as "TERM", or 0.
int SignalByName(const std::string& name);
std::string SignalName(int number);
