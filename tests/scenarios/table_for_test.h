// Tables written out for a test and read back, for the tests of what the
// table reader and the machines make of them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "scenario.h"

// Each table in a file of its own: ctest runs these tests side by side.
inline std::string WriteTable(const std::string& text) {
  std::string path = ::testing::TempDir() + "/table-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  std::ofstream(path) << text;
  return path;
}

inline std::vector<Scenario> Read(const std::string& text) {
  std::string path = WriteTable(text);
  std::vector<Scenario> scenarios = ReadScenarios(path);
  std::remove(path.c_str());
  return scenarios;
}

// The one scenario of a table.
inline Scenario ReadOne(const std::string& text) {
  std::vector<Scenario> scenarios = Read(text);
  EXPECT_EQ(scenarios.size(), 1u);
  return scenarios.empty() ? Scenario{} : scenarios[0];
}
