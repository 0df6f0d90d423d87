/*
 * Sorts the words of a command line into a RunnerArgs in one pass from left to right, where the
 * two option lists passed in by the caller decide what a word before "--" is.
 */
#include "command_line.h"

#include <algorithm>

std::optional<RunnerArgs> ReadRunnerArgs(int argc, const char* const* argv,
                                         std::initializer_list<std::string_view> withValue,
                                         std::initializer_list<std::string_view> flags,
                                         bool tablesNeeded) {
  auto in = [](std::initializer_list<std::string_view> list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
  };
  RunnerArgs args;
  bool names = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (names) {
      args.Names.emplace(word);
    } else if (word == "--") {
      names = true;
    } else if (in(withValue, word)) {
      if (i + 1 >= argc) return std::nullopt;
      // The next word is taken whatever it is, so an option followed by "--" stores "--" as its
      // value and does not start the names.
      args.Values[std::string(word)] = argv[++i];
    } else if (in(flags, word)) {
      args.Flags.emplace(word);
    } else {
      args.Tables.emplace_back(word);
    }
  }
  if (tablesNeeded && args.Tables.empty()) return std::nullopt;
  return args;
}
