#include "wine_plan.h"

std::optional<Bytes> TypedBytes(const Key& key) {
  if (key.Pause || key.Sent.empty() || key.Name == "bytes") return std::nullopt;
  return key.Sent;
}

std::string WindowsPath(const std::string& path) {
  std::string out = "Z:";
  for (char c : path) out += c == '/' ? '\\' : c;
  return out;
}

std::string WhyNot(const Scenario& s) {
  if (s.Only == "linux") return "Linux-only";
  if (s.Only == "dos") return "DOS-only";
  if (s.NoTerminal) return "no terminal";
  if (s.Stdin == Scenario::StdinClosed) return "standard input closed";
  if (s.Locale != "C.UTF-8") return "a locale";
  if (s.MemoryLimit != 0) return "a memory limit";
  if (s.ExitSignal != 0) return "ended by a signal";
  if (s.StderrLines || !s.StderrHas.empty()) return "the Linux build's messages";
  for (const Fixture& f : s.Fixtures)
    if (f.Kind == Fixture::Fifo) return "a named pipe";
  // Typed text ends with the terminal's Ctrl-D on Linux; on Windows Ctrl-D
  // is a character and Ctrl-Z then Enter ends it.
  bool typedText = s.Stdin == Scenario::StdinTty && !s.Steps.empty() &&
                   s.Steps[0].Kind == Step::Type && !s.Steps[0].Keys.empty() &&
                   s.Steps[0].Keys[0].Name == "Enter";
  for (const Step& step : s.Steps) {
    switch (step.Kind) {
      case Step::Send:
      case Step::WaitReading:
      case Step::Signal:
      case Step::Resize:
      case Step::Stopped:
      case Step::Modes:
        return "a Linux-only step";
      default:
        break;
    }
    for (const Key& key : step.Keys)
      if (typedText && key.Name == "Ctrl-D") return "typed text ended by the terminal's Ctrl-D";
  }
  return "";
}
