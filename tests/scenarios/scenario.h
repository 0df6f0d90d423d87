// The screen scenario table, read from its plain-text form (see README.md).
// The records say what happens and what must be seen, in no machine's terms:
// a key is a key, and each runner turns it into its machine's form.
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
  // Fifo: a writer holds it open for the whole run and never writes, as a
  // device whose read never ends.
  bool Silent = false;
};

// Every byte a fixture holds, in order.
Bytes FixtureBytes(const Fixture& fixture);

// The keys with a name; KeyText gives it.
enum class KeyName {
  Enter,
  Esc,
  Backspace,
  Tab,
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};
constexpr int KeyNames = static_cast<int>(KeyName::F12) + 1;

// One key as a person presses it. A pause presses nothing: the program is
// idle and a lone Esc has timed out before the next key.
struct Key {
  enum Kind { Character, Named, Ctrl, Alt, Pause } Kind = Character;
  char Char = 0;                  // Character, Alt: printable ASCII; Ctrl: 'A' to 'Z'
  KeyName Name = KeyName::Enter;  // Named
};

// The key as the table writes it: "x", "Enter", "Ctrl-C", "Alt-x", "Pause".
std::string KeyText(const Key& key);

struct Step {
  enum Kind {
    // Actions, first of all: a new one goes before Screen.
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
    HoldListing,
    // Expectations on what the screen shows, which Expect() checks for every
    // runner: a new one goes before Stopped.
    Screen,
    Row,
    RowEnds,
    Nowhere,
    Cursor,
    Attributes,
    VideoMode,
    // Expectations on the machine, checked by the runner whose machine has
    // it: a new one goes last.
    Stopped,
    Modes,
  } Kind = Type;
  std::string On;                  // the platform it counts on alone ("" for every one)
  std::vector<Key> Keys;           // Type
  Bytes Sent;                      // Send: bytes as a terminal sends them; Shell: bytes
  bool Now = false;                // Type: first key without waiting
  std::int64_t Count = 0;          // WaitOutput
  int SignalNumber = 0;            // Signal
  int Rows = 0, Columns = 0;       // Resize; Cursor: row, column
  int FirstRow = 1;                // Screen, Row
  std::vector<std::string> Lines;  // Screen, Row: expected rows (UTF-8)
  int Value = 0;                   // Attributes: the attribute; VideoMode: the mode
  enum ModeKind { Original, Raw, LineEditing } Wanted = Original;  // Modes
  int Line = 0;                                                    // where it stands in the file

  bool IsAction() const { return Kind < Screen; }
  bool IsScreenExpectation() const { return Kind >= Screen && Kind < Stopped; }
};

// How a machine is set up before the run: the DOS machines' video mode,
// screen and heap, and what FreeDOS can make of the program's DOS.
struct Setup {
  enum Kind {
    Mode,
    Fill,
    HeapFile,
    Block,           // a memory block of its own, with a guard above it
    StartSp,         // the stack pointer the program starts with
    DosVersion,      // the DOS version it is told
    FailNotAllowed,  // critical errors where DOS does not allow Fail
    CtrlCKey,        // Ctrl-C is a key here, not the break key
    ConsoleAtEnd,    // DOS has marked the console at the end of its input
  } Kind = Mode;
  std::string On;  // the platform it counts on alone ("" for every one)
  int Line = 0;
  // Mode: the video mode; Fill: the character; Block: the heap's bytes
  // (below 0: that many short of program and stack); StartSp: SP;
  // DosVersion: the major version.
  int Value = 0;
  int Minor = 0;                           // DosVersion
  int Attribute = 0, Row = 1, Column = 1;  // Fill: every cell, and the cursor (from 1)
  // HeapFile: a fixture of Lines lines that leaves exactly Free bytes of the
  // heap after loading.
  std::string Name;
  int Lines = 0, Free = 0;
};

struct Scenario {
  std::string Name;
  std::string File;  // the table file it came from
  int Line = 0;
  std::string About;
  std::vector<std::string> Only;  // the platforms it runs on; empty: every one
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
  // What the program's parent hands on to it: signals blocked across exec;
  // the break ignored (Linux: SIGINT ignored; Windows: "ignore Ctrl-C", in a
  // process group of its own); a console the parent leaves once the program
  // runs, so that the program is alone on it (Windows).
  std::vector<int> ParentBlocks;
  bool ParentIgnoresBreak = false;
  bool ParentDetaches = false;
  std::vector<Setup> Setups;
  std::vector<Step> Steps;
  // Checked once the program has ended.
  std::optional<int> ExitCode;
  int ExitSignal = 0;
  std::optional<int> EndedWithinMs;  // after the last step
  std::optional<int> Bells;
  std::optional<int> CriticalErrors;  // reached the program's handler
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

// Reads the tables named, a directory standing for every *.scn in it, in
// order of name.
std::vector<Scenario> ReadTables(const std::vector<std::string>& paths);

// The steps and setups that count on a platform, in order.
std::vector<const Step*> StepsOn(const Scenario& scenario, const std::string& platform);
std::vector<const Setup*> SetupsOn(const Scenario& scenario, const std::string& platform);

// The number of a signal name such as "TERM", or 0.
int SignalByName(const std::string& name);
std::string SignalName(int number);
