/*
 * Checks which scenario lines the Wine machine takes and the exact reason given for those it
 * refuses, then how a Linux path is rewritten.
 */
#include "wine_machine.h"

#include <gtest/gtest.h>

#include <string>

#include "table_for_test.h"

namespace {

// What the table may ask of Wine's console, and what it may not.
TEST(WineMachineTest, WhatRunsUnderWine) {
  struct Case {
    // Only the first line gets its indent from the loop below; further lines bring their own after
    // each \n.
    const char* Lines;
    // Empty when the scenario can run here.
    const char* WhyNot;
  } cases[] = {
      {"stdin pipe \"A.TXT\"\n  type Enter \"1\" Enter \"1\" Enter\n  bells 2", ""},
      {"size 30 100", ""},
      {"file \"LONGER-NAME.TXT\" \"\"\n  unreadable \"LONGER-NAME.TXT\"", ""},
      {"stdin closed", ""},
      {"only linux windows", ""},
      {"only linux", "only linux"},
      {"only dos", "only dos"},
      // Typed text ends with Ctrl-D on Linux, with Ctrl-Z then Enter here.
      {"type Enter \"x\" Enter\n  linux type Ctrl-D\n  windows type Ctrl-Z Enter", ""},
      {"linux modes line", ""},
      {"modes line", "no terminal modes"},
      {"signal TERM", "no signals"},
      {"resize 30 100", ""},
      {"send \"2\\r\"", ""},
      {"dos attributes 0x1E", ""},
      {"attributes 0x1E", "no attributes"},
      {"parent ignores-break", ""},
      {"parent detaches", ""},
      {"parent blocks INT", "no signals blocked by the parent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    // "size 30 100" is read as "scenario a", the indented line, then "end".
    EXPECT_EQ(WhyNot(ReadOne(std::string("scenario a\n  ") + c.Lines + "\nend\n"), WineMachine()),
              c.WhyNot);
  }
}

TEST(WineMachineTest, WindowsPath) {
  // The space stays as it is, without quotes.
  EXPECT_EQ(WindowsPath("/tmp/run 1/A.TXT"), "Z:\\tmp\\run 1\\A.TXT");
}

}  // namespace
