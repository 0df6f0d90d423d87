// The Wine runner's side of the scenario table: which scenarios can run on
// Windows, what is typed for a key at the terminal of Wine's console, and
// Linux paths as Windows ones.
#pragma once

#include <optional>
#include <string>

#include "scenario.h"

// Wine's console decodes the key sequences of an xterm itself, so a key is
// typed as the bytes a Linux terminal sends for it: Ctrl-C raises the break
// through the terminal's interrupt character, Ctrl-Z and Ctrl-\ arrive as
// keys once the terminal's own use of them is off (see wine_session.h).
// Nothing is typed for a pause, and a key the table gives only as raw bytes
// (a `send` step) has no meaning for a Windows console: none for both.
std::optional<Bytes> TypedBytes(const Key& key);

// A Linux path as Wine's drive Z: shows it.
std::string WindowsPath(const std::string& path);

// Why a scenario cannot run on Windows, or "" when it can.
std::string WhyNot(const Scenario& scenario);
