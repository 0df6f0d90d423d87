// The checks every runner shares. A runner drives its machine and hands over
// what the machine shows (a Shot) and how the run ended (an Ending); the
// checks here say what differs from the table, with the table line.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scenario.h"

// What went wrong in one run.
struct Failures {
  std::string File;  // the scenario's table, for the lines named
  std::vector<std::string> List;
  // What the scenario expects and the machine cannot tell, with why: shown
  // with the verdict, failing nothing.
  std::vector<std::string> Unchecked;

  void Add(const std::string& what) { List.push_back(what); }
  // "table:line: what".
  void Add(const Step& step, const std::string& what);
  // Either of the two: with the step's line where there is a step.
  void Add(const Step* step, const std::string& what) { step ? Add(*step, what) : Add(what); }
  bool empty() const { return List.empty(); }
};

// Where each expectation is checked, the one rule for every runner: the
// expectations between two actions form a checkpoint, taken once the
// program waits for a key after the actions before it; those after the last
// action form the last checkpoint, taken once the program has ended.
struct Checkpoint {
  bool AtEnd = false;
  std::vector<const Step*> Steps;
};
struct RunOrder {
  struct Item {
    const Step* Action = nullptr;  // an action, or
    int Checkpoint = -1;           // the checkpoint taken here
  };
  std::vector<Item> Items;
  std::vector<Checkpoint> Checkpoints;
};
RunOrder OrderOf(const std::vector<const Step*>& steps);

// Takes a run in that order, for a runner that drives its machine step by
// step: each action with act; at each checkpoint before the end, each
// expectation with check, a screen one once idle has seen the program wait
// for a key (false: it never did, and idle has said so). Stops at the first
// failure. Returns the last checkpoint when it is the one for the end,
// which the runner takes once the program has ended; nullptr otherwise.
const Checkpoint* TakeSteps(const RunOrder& order, const Failures& failures,
                            const std::function<void(const Step&)>& act,
                            const std::function<bool(const Step&)>& idle,
                            const std::function<void(const Step&)>& check);

// What the screen shows at one point.
struct Shot {
  std::vector<std::string> Rows;  // each row as UTF-8, trailing blanks dropped
  int Columns = 80;
  int CursorRow = 0, CursorColumn = 0;  // from 0
  // Each cell's PC attribute (colours), row after row, where the machine has
  // them.
  std::vector<std::uint8_t> Attributes;
  int VideoMode = -1;  // where the machine has one
};

// A shot of a PC text screen: cells of character | attribute << 8, row after
// row, each character shown as its code page 437 glyph.
Shot PcTextShot(const std::uint16_t* cells, int rows, int columns, int cursorRow, int cursorColumn,
                int videoMode);

// The shot, for a failure's message.
std::string ShowShot(const Shot& shot);

// Checks one screen expectation (step.IsScreenExpectation()) against a shot.
void Expect(const Step& step, const Shot& shot, Failures& failures);

// How a run ended.
struct Ending {
  int Code = -1;   // the exit code, when it exited
  int Signal = 0;  // the signal that ended it
  bool CoreDumped = false;
  int Bells = -1;           // rung in the whole run, where the machine counts them
  int CriticalErrors = -1;  // that reached the program, where the machine counts them
};
std::string ShowEnding(const Ending& ending);

// The exit code or signal, the bells and critical errors the scenario
// expects; the bells and critical errors only where the machine counts them.
void ExpectEnding(const Scenario& scenario, const Ending& ending, Failures& failures);

// The fixtures of a run as made on disk, with their bytes.
struct MadeFixtures {
  std::vector<Fixture> List;
  std::vector<Bytes> Contents;  // each fixture's bytes, in the same order
  // The write ends held open on the silent named pipes, closed with the
  // last copy.
  std::vector<std::shared_ptr<int>> Writers;
  const Bytes* Find(const std::string& name) const;
};

// Makes each fixture in dir, which exists. A named pipe is made, not filled;
// an unreadable file gets mode 000.
MadeFixtures MakeFixtures(const std::string& dir, const std::vector<Fixture>& fixtures);

// Every fixture as it was made and nothing new beside them; foldCase for a
// machine whose file names have no case.
void ExpectFixtures(const std::string& dir, const MadeFixtures& made, bool foldCase,
                    Failures& failures);

// The final screen the model computes, where the scenario asks for it with
// `model` or `listing`. steps are those that counted on the machine: for
// `model`, the first three typed entries name the fixture and the answers.
void ExpectListing(const Scenario& scenario, const std::vector<const Step*>& steps,
                   const MadeFixtures& made, const Shot& shot, Failures& failures);

// The program waited for a key after the last step.
void StillWaiting(const Shot& shot, Failures& failures);

// What a machine tells of the end of a run, for the one judge of it. What
// the table may expect of the end and a machine may be unable to tell is
// each either told or named in Beyond with why: a runner leaves nothing out
// by silence. The exit is told wherever the run ended.
enum class EndPart { Screen, Bells, CriticalErrors, Fixtures };
struct RunEnd {
  // Ended: by itself after the last step. Waits: it waited for a key after
  // the last step instead. CutShort: a step failed, or it never ended; only
  // the fixtures are judged.
  enum How { Ended, Waits, CutShort } How = CutShort;
  std::optional<Shot> Screen;  // the last screen (where it waits, that one)
  Ending Exit;                 // its code or signal; Bells and CriticalErrors unused
  std::optional<int> Bells;    // rung in the whole run
  std::optional<int> CriticalErrors;
  std::optional<std::string> Fixtures;  // the folder as the program left it
  bool FoldCase = false;                // the machine's file names have no case
  std::map<EndPart, std::string> Beyond;
};

// The end of a run against the scenario: the program still waiting, the
// screen expectations of the checkpoint at the end (atEnd, or none; those
// on the machine itself are the runner's), the exit code or signal, the
// bells and critical errors, the listing, the fixtures. A part the scenario
// needs and the machine says is beyond it is listed in Unchecked; one it
// neither tells nor names is the runner's fault.
void JudgeEnd(const Scenario& scenario, const std::vector<const Step*>& steps,
              const Checkpoint* atEnd, const MadeFixtures& made, const RunEnd& end,
              Failures& failures);

// A file's bytes; writing them throws when it cannot.
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// Text for a message: in quotes, control bytes as \xHH.
std::string Quote(const std::string& text);
