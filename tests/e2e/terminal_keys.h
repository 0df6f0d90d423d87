// The bytes a Linux terminal (xterm-like) sends for a key of the table, in
// one write; a pause sends none.
#pragma once

#include "scenario.h"

Bytes TerminalBytes(const Key& key);
