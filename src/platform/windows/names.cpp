/*
 * Refuses names that Windows would quietly alter, by checking each part between separators for a
 * trailing space or dot.
 */
#include "platform/windows/names.h"

namespace {

bool IsSeparator(std::uint8_t byte) { return byte == '\\' || byte == '/'; }

}  // namespace

bool IsExactName(const std::uint8_t* name, std::size_t length) {
  std::size_t start = 0;
  // The extra round at length closes the last part.
  for (std::size_t i = 0; i <= length; ++i) {
    if (i < length && name[i] == 0) return false;
    if (i < length && !IsSeparator(name[i])) continue;
    std::size_t part = i - start;
    // An empty part, "." and ".." pass; "..." is refused.
    bool dots = part <= 2;
    for (std::size_t k = start; k < i; ++k) dots = dots && name[k] == '.';
    if (part > 0 && !dots && (name[i - 1] == ' ' || name[i - 1] == '.')) return false;
    start = i + 1;
  }
  return true;
}
