// The one walk from a scenario's steps to what a DOS machine does at each
// key wait, for every DOS runner: a runner only turns each key into its
// machine's form.
#pragma once

#include <vector>

#include "checks.h"
#include "scenario.h"

// On DOS a key is pressed only once the program waits for one, so a wait
// idle adds nothing, and the checkpoints between actions are taken at the
// key wait they fall on.
struct DosWalk {
  struct Event {
    int Checkpoint = -1;         // a checkpoint to take at this wait (Order's), or
    const Key* Press = nullptr;  // a key to press
    bool Break = false;          // Press is the break key (IsBreak)
    // Press follows the event before it at once, without waiting for a
    // wait: the first key of a `type now` step that is not the first event.
    bool Now = false;
  };
  RunOrder Order;
  std::vector<Event> Events;  // the checkpoint at the end is not among them
  int EndCheckpoint = -1;     // the one taken once the program has ended, or -1
};

// The walk of the steps that count on the machine. Throws
// std::runtime_error, with the table line, on an action a DOS machine cannot
// take (only type and wait idle are).
DosWalk WalkOf(const std::vector<const Step*>& steps);
