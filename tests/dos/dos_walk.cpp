/*
 * Flattens the ordered steps into one list of checkpoints and key presses, which the runners
 * replay in sequence.
 */
#include "dos_walk.h"

#include <stdexcept>
#include <string>

#include "dos_machine.h"

DosWalk WalkOf(const std::vector<const Step*>& steps) {
  DosWalk walk;
  walk.Order = OrderOf(steps);
  for (const RunOrder::Item& item : walk.Order.Items) {
    if (item.Checkpoint >= 0) {
      // The program has ended by then, so no key wait is left to carry an event.
      if (walk.Order.Checkpoints[static_cast<std::size_t>(item.Checkpoint)].AtEnd)
        walk.EndCheckpoint = item.Checkpoint;
      else
        walk.Events.push_back({item.Checkpoint, nullptr, false, false});
      continue;
    }
    const Step& step = *item.Action;
    if (step.Kind == Step::WaitIdle) continue;
    if (step.Kind != Step::Type)
      throw std::runtime_error("a step a DOS machine cannot take, at line " +
                               std::to_string(step.Line));
    // A Pause leaves this set: in `type now Pause "a" "b"`, a is still the key marked Now.
    bool first = true;
    for (const Key& key : step.Keys) {
      if (key.Kind == Key::Pause) continue;
      // Press points into the step's own Keys, so the scenario must outlive the walk.
      walk.Events.push_back({-1, &key, IsBreak(key), step.Now && first && !walk.Events.empty()});
      first = false;
    }
  }
  return walk;
}
