// The bytes a Linux terminal (xterm-like) sends for a key of the table, in
// one write; a pause sends none.
#pragma once

#include <string>
#include <vector>

#include "scenario.h"

Bytes TerminalBytes(const Key& key);

// What a type or send step writes to a terminal, one write after another:
// a key each, or a send step's bytes in one piece. Each write has a name for
// messages, and waits for the program to be idle first unless it is the
// first key of `type now`.
struct TerminalWrite {
  std::string Name;
  Bytes Sent;
  bool WaitIdle = true;
};
std::vector<TerminalWrite> TerminalWrites(const Step& step);
