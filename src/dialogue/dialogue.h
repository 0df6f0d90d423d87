// The one fixed run: the file-name prompt, loading, the first listing, the
// two edit questions and their listings, and the end.
#pragma once

// The whole run, from console start-up to the exit code.
[[noreturn]] void RunDialogue();
