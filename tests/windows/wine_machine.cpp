/*
 * Lists the scenario features that Wine's console offers the runner, and turns Linux paths into
 * Windows ones.
 */
#include "wine_machine.h"

RunnerMachine WineMachine() {
  return {
      "windows",
      {Feature::Resize, Feature::ScreenSizes, Feature::WaitOutput, Feature::Unreadable,
       Feature::LongNames, Feature::StdinClosed, Feature::TerminalBytes,
       Feature::ParentIgnoresBreak, Feature::ParentDetaches, Feature::SilentFifos,
       Feature::WaitReading, Feature::HoldListing, Feature::StandardInput, Feature::Subfolders}};
}

std::string WindowsPath(const std::string& path) {
  std::string out = "Z:";
  // The path must be absolute: its leading slash becomes the backslash after "Z:".
  for (char c : path) out += c == '/' ? '\\' : c;
  return out;
}
