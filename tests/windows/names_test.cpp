/*
 * Checks that IsExactName refuses a name when a part of its path ends in a space or a dot, "." and
 * ".." excepted, or when it holds a NUL.
 */
#include "platform/windows/names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  // A std::string built with its length, since a C string would lose everything after the NUL in
  // "A\0B".
  std::string Name;
  bool Exact;
};

TEST(NamesTest, Table) {
  const NameCase cases[] = {
      {"LETTER.TXT", true},
      {"sub/NOTE.TXT", true},
      {"sub\\NOTE.TXT", true},
      {"..\\up.txt", true},
      {"./here.txt", true},
      {"C:\\x\\.\\y", true},
      {"a b.txt", true},
      {".profile", true},
      {"LETTER.TXT ", false},
      {"LETTER.", false},
      {"LETTER.TXT.", false},
      {"sub /NOTE.TXT", false},
      {"sub./NOTE.TXT", false},
      {".../x", false},
      {" ", false},
      {std::string("A\0B", 3), false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsExactName(reinterpret_cast<const std::uint8_t*>(c.Name.data()), c.Name.size()),
              c.Exact);
  }
}

}  // namespace
