// linelist.exe under Wine on a pseudo-terminal, as the table sees it, and
// the Linux paths of a run as the Windows side names them.
#pragma once

#include <string>

#include "verdict.h"

// Wine's console is a terminal to the runner: keys go in as a terminal's
// bytes (which the console decodes into key events, also when sent raw) and
// the screen comes back through libvterm. It has a window of any size at
// start in a taller buffer, resized by the harness as a person would,
// files of any name and files nobody may read, a program started with no
// standard input; the bytes it draws stand for the program's output. It
// has no signals or terminal modes of the program's own, and no bell it
// passes on.
RunnerMachine WineMachine();

// A Linux path as Wine's drive Z: shows it.
std::string WindowsPath(const std::string& path);
