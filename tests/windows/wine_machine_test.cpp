#include "wine_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace {

std::vector<Scenario> Read(const std::string& table) {
  std::string path = testing::TempDir() + "wine_plan_test.scn";
  std::ofstream(path) << table;
  std::vector<Scenario> scenarios = ReadScenarios(path);
  std::remove(path.c_str());
  return scenarios;
}

// The keys as the table's reader gives them, typed at Wine's terminal.
TEST(WinePlanTest, TypedBytes) {
  auto scenarios = Read(
      "scenario keys\n"
      "  type \"a\" Enter Esc Backspace Ctrl-C Ctrl-Z Up F1 Alt-x Pause\n"
      "end\n");
  const std::vector<Key>& keys = scenarios.at(0).Steps.at(0).Keys;
  const std::vector<std::optional<Bytes>> want = {
      Bytes{'a'},  Bytes{'\r'},           Bytes{0x1B},           Bytes{0x7F},      Bytes{0x03},
      Bytes{0x1A}, Bytes{0x1B, '[', 'A'}, Bytes{0x1B, 'O', 'P'}, Bytes{0x1B, 'x'}, std::nullopt};
  ASSERT_EQ(keys.size(), want.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i].Name);
    EXPECT_EQ(TypedBytes(keys[i]), want[i]);
  }
}

TEST(WinePlanTest, WhatRunsOnWindows) {
  auto scenarios = Read(
      "scenario runs\n  file \"A.TXT\" \"a\\r\\n\"\n  stdin pipe \"A.TXT\"\n"
      "  type Enter \"1\" Enter Ctrl-Z\n  bells 2\nend\n"
      "scenario typed-text-ctrl-z\n  type Enter \"x\" Enter Ctrl-Z Enter\nend\n"
      "scenario linux\n  only linux\nend\n"
      "scenario signal\n  signal TERM\nend\n"
      "scenario raw-bytes\n  send \"\\e[A\"\nend\n"
      "scenario closed\n  stdin closed\nend\n"
      "scenario typed-text-ctrl-d\n  type Enter \"x\" Ctrl-D\nend\n"
      "scenario ctrl-d-at-a-question\n  type \"A\" Enter Ctrl-D\nend\n");
  const std::map<std::string, std::string> want = {
      {"runs", ""},
      {"typed-text-ctrl-z", ""},
      {"linux", "Linux-only"},
      {"signal", "a Linux-only step"},
      {"raw-bytes", "a Linux-only step"},
      {"closed", "standard input closed"},
      {"typed-text-ctrl-d", "typed text ended by the terminal's Ctrl-D"},
      {"ctrl-d-at-a-question", ""},
  };
  ASSERT_EQ(scenarios.size(), want.size());
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.Name);
    EXPECT_EQ(WhyNot(s), want.at(s.Name));
  }
}

TEST(WinePlanTest, WindowsPath) {
  EXPECT_EQ(WindowsPath("/tmp/run 1/A.TXT"), "Z:\\tmp\\run 1\\A.TXT");
}

}  // namespace
