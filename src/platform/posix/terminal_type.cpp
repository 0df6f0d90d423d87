// The terminal's type decides only whether the program starts: the output is
// plain ECMA-48 whatever the type. No terminfo library is used; the entry's
// cursor_address string is read from the compiled file, where one is found.
// A type with no entry (or no TERM) is taken as one that can be driven, as
// before, since most terminals are ECMA-48.
#include "terminal_type.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char NoCursor[] = "this terminal cannot place the cursor, which linelist needs";
constexpr char NotEcma[] =
    "this terminal places the cursor in a way linelist does not know (it drives ECMA-48 "
    "terminals: xterm, linux, vt100 and the like)";

// The compiled entry's layout: a header of six 16-bit little-endian numbers,
// then the names, the booleans, the numbers (2 or 4 bytes each), the string
// offsets and the string table.
constexpr unsigned LegacyMagic = 0432;
constexpr unsigned WideMagic = 01036;   // 32-bit numbers
constexpr unsigned CursorAddress = 10;  // the string capability cup

unsigned Short(const unsigned char* p) { return p[0] | static_cast<unsigned>(p[1]) << 8; }

// A path put together in a fixed buffer, always ended by a NUL; Fits turns
// false when it does not fit. Plain copies: the printf family would touch
// more of the C library than the whole run otherwise needs (a third of a
// MiB of peak memory).
struct PathText {
  char* Out;
  std::size_t Room;  // bytes, the NUL's included
  std::size_t Length = 0;
  bool Fits = true;
};

void Add(PathText& path, char c) {
  if (path.Length + 1 < path.Room)
    path.Out[path.Length++] = c;
  else
    path.Fits = false;
  path.Out[path.Length] = '\0';
}

void Add(PathText& path, const char* text) {
  for (; *text != '\0'; ++text) Add(path, *text);
}

// Reads the entry of term under dir (dir/x/xterm, or dir/78/xterm) into
// entry; its length, or 0 when there is none.
std::size_t ReadCompiledEntry(const char* dir, const char* term, unsigned char* entry,
                              std::size_t room) {
  char buffer[4096];
  for (int hex = 0; hex < 2; ++hex) {
    PathText path{buffer, sizeof buffer};
    Add(path, dir);
    Add(path, '/');
    if (hex) {
      static const char digits[] = "0123456789abcdef";
      auto first = static_cast<unsigned char>(term[0]);
      Add(path, digits[first >> 4]);
      Add(path, digits[first & 0xF]);
    } else {
      Add(path, term[0]);
    }
    Add(path, '/');
    Add(path, term);
    if (!path.Fits) return 0;
    int fd = open(buffer, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::size_t got = 0;
    for (;;) {
      ssize_t n = read(fd, entry + got, room - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (got == room) break;
    }
    close(fd);
    if (got > 0) return got;
  }
  return 0;
}

// The cup string of a compiled entry: 1 with it in *cup, 0 when the entry
// has none, -1 when the entry cannot be read.
int CursorString(const unsigned char* entry, std::size_t length, const char** cup) {
  if (length < 12) return -1;
  unsigned magic = Short(entry);
  if (magic != LegacyMagic && magic != WideMagic) return -1;
  std::size_t names = Short(entry + 2), booleans = Short(entry + 4), numbers = Short(entry + 6),
              strings = Short(entry + 8), table = Short(entry + 10);
  std::size_t at = 12 + names + booleans;
  at += at & 1;
  at += numbers * (magic == WideMagic ? 4 : 2);
  std::size_t tableAt = at + strings * 2;
  if (tableAt + table > length) return -1;
  if (CursorAddress >= strings) return 0;
  unsigned offset = Short(entry + at + CursorAddress * 2);
  if (offset >= 0xFFFE) return 0;  // absent or cancelled
  if (offset >= table || std::memchr(entry + tableAt + offset, 0, table - offset) == nullptr)
    return -1;
  *cup = reinterpret_cast<const char*>(entry + tableAt + offset);
  return 1;
}

// The phrase for the entry of term found first on the search path, as the
// terminfo library searches it; nullptr when none is found or it is unreadable.
const char* RefusalFromEntry(const char* term) {
  static unsigned char entry[32768];
  const char* home = std::getenv("HOME");
  const char* terminfo = std::getenv("TERMINFO");
  const char* dirsVariable = std::getenv("TERMINFO_DIRS");
  // The path, as one list: TERMINFO, ~/.terminfo, TERMINFO_DIRS (an empty
  // part there is the system's default), then the system's default.
  char dirs[8192];
  PathText list{dirs, sizeof dirs};
  if (terminfo != nullptr) Add(list, terminfo);
  Add(list, ':');
  if (home != nullptr && *home != '\0') {
    Add(list, home);
    Add(list, "/.terminfo");
  }
  Add(list, ':');
  if (dirsVariable != nullptr) Add(list, dirsVariable);
  Add(list, ":/etc/terminfo:/lib/terminfo:/usr/share/terminfo");
  for (char* dir = dirs; dir != nullptr;) {
    char* next = std::strchr(dir, ':');
    if (next != nullptr) *next++ = '\0';
    if (*dir != '\0') {
      std::size_t length = ReadCompiledEntry(dir, term, entry, sizeof entry);
      if (length > 0) {
        const char* cup = nullptr;
        int found = CursorString(entry, length, &cup);
        if (found < 0) return nullptr;
        if (found == 0) return NoCursor;
        return std::strncmp(cup, "\x1b[", 2) == 0 ? nullptr : NotEcma;
      }
    }
    dir = next;
  }
  return nullptr;
}

}  // namespace

const char* TerminalTypeRefusal(const char* term) {
  if (term == nullptr || *term == '\0') return nullptr;
  // Known without any entry: the type of Emacs's shell buffers and serial
  // consoles that print line by line.
  if (std::strcmp(term, "dumb") == 0) return NoCursor;
  // A name with a slash, or a dot first, is no entry of the search path.
  if (std::strchr(term, '/') != nullptr || term[0] == '.') return nullptr;
  return RefusalFromEntry(term);
}
