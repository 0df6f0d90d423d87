/*
 * Looks machine names up in one table that ties each to its family, so the name check, the line
 * matching and the list for messages agree.
 */
#include "platforms.h"

namespace {

struct Platform {
  const char* Name;
  const char* Family;  // "" for none
};
constexpr Platform Platforms[] = {
    {"linux", ""}, {"dos", ""}, {"dosbox", "dos"}, {"freedos", "dos"}, {"windows", ""}, {"web", ""},
};

const Platform* Find(std::string_view name) {
  for (const Platform& p : Platforms)
    if (name == p.Name) return &p;
  return nullptr;
}

}  // namespace

bool IsPlatform(std::string_view name) { return Find(name) != nullptr; }

bool CountsOn(std::string_view tag, std::string_view platform) {
  // The match runs one way: a dos line counts on dosbox, not the reverse.
  if (tag.empty() || tag == platform) return true;
  const Platform* p = Find(platform);
  return p != nullptr && tag == p->Family;
}

std::string PlatformNames() {
  std::string names;
  for (const Platform& p : Platforms) names += std::string(names.empty() ? "" : ", ") + p.Name;
  return names;
}
