/*
 * Names the platform and its features; web_runner adds MemoryLimits when given a ceiling.
 */
#include "web_machine.h"

RunnerMachine WebMachine() {
  return {"web", {Feature::ScreenSizes, Feature::Resize, Feature::LongNames, Feature::WaitOutput}};
}
