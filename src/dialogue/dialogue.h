// The one fixed run: the file-name prompt, loading, the first listing, the
// two edit questions and their listings, and the end.
#pragma once

#include "list/line_text.h"

// The run state.
extern LineText FileName;
extern bool FileFound;

// Asks for the file name and loads the file into the list; the result is
// FileFound.
bool LoadFile();

// Asks for a line to delete and a line to insert before, showing the list
// after each change.
void EditDialogs();

// The whole run, from console start-up to the exit code.
[[noreturn]] void RunDialogue();
