// The Linux terminal behind the real screen code, minus the terminal: the
// output buffer fills as on Linux and a flush hands it to the sink, which
// keeps it (for a target that plays it on a terminal) or only counts it.
#pragma once

#include <cstddef>
#include <string>

struct TerminalSink {
  bool Keep = true;
  std::string Captured;  // every byte flushed, when kept
  std::size_t Bytes = 0;
  std::size_t Flushes = 0;
};
extern TerminalSink Sink;
