// File names as typed, against the ways Windows would open another one.
#pragma once

#include <cstddef>
#include <cstdint>

// True when Windows opens exactly the file named: it drops blanks and dots
// at the end of each part of a path ("LETTER.TXT " opens LETTER.TXT), which
// would open a name other than the one typed. "." and ".." are parts of
// their own. A name with a NUL byte would end early.
bool IsExactName(const std::uint8_t* name, std::size_t length);
