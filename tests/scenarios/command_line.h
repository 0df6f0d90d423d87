#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Every runner's command line: options, the tables (files or folders), and
// after "--" the names of the scenarios to run, all others left out.
struct RunnerArgs {
  std::vector<std::string> Tables;
  std::set<std::string> Names;
  std::map<std::string, std::string, std::less<>> Values;  // "--work" -> its value
  std::set<std::string, std::less<>> Flags;

  bool Has(std::string_view flag) const { return Flags.contains(flag); }
  std::string Value(std::string_view option) const {
    auto found = Values.find(option);
    return found == Values.end() ? std::string() : found->second;
  }
};

// Options in withValue take the next word; those in flags stand alone.
// Anything else before "--" is a table. Empty when an option lacks its value
// or no table is given (unless tablesNeeded is false).
std::optional<RunnerArgs> ReadRunnerArgs(int argc, const char* const* argv,
                                         std::initializer_list<std::string_view> withValue,
                                         std::initializer_list<std::string_view> flags,
                                         bool tablesNeeded = true);
