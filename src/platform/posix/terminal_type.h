// Whether the terminal named by TERM can be driven: the program places the
// cursor with ECMA-48 sequences and with nothing else.
#pragma once

// Why the terminal of type term (the value of TERM, or nullptr) cannot be
// driven, as a phrase for the one error line; nullptr when it can, or when
// nothing is known of it. Reads only the type's terminfo entry.
const char* TerminalTypeRefusal(const char* term);
