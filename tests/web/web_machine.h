// The web page in headless Chromium, as the table sees it: a screen whose
// grid follows the window (any size at start, resizes), keys from keyboard
// events, a folder of the files picked (of any name), an exit code the page
// reports, and its output: the glyphs it draws. No process of its own
// (signals, standard streams, parents, terminal modes), no standard input
// but the keyboard, no folders in its folder, and files that root can
// always read.
#pragma once

#include "verdict.h"

RunnerMachine WebMachine();
