// The Linux terminal behind the real screen code, minus the terminal: the
// output buffer fills as on Linux and a flush hands it to the sink, which
// keeps it for a target that plays it on a terminal. The terminal's size is
// the sink's. terminal_sink.cpp compiles the screen code too: a target links
// it instead of screen.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Platform.h"

struct TerminalSink {
  bool Keep = false;
  std::string Captured;  // every byte flushed, when kept
  ScreenSize Size{25, 80};
  // Taken by the screen at its next call; the first call reads the size, as
  // from a real terminal.
  bool SizeChanged = true;
};
extern TerminalSink Sink;

// A new run on a terminal of size: nothing captured or buffered, and the
// screen code draws as if it had never drawn.
void ResetSink(ScreenSize size);
