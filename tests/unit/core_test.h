// Runs the core against the fake platform, from a fresh state each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "dialogue/dialogue.h"
#include "fake_machine.h"
#include "list/line_list.h"

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine.Reset();
    List = LineList{};
    StartConsole();
  }
  // The nodes' links are unaligned, which a leak check does not follow.
  void TearDown() override { Machine.Reset(); }

  // Runs the whole dialogue; returns the exit code.
  static int Run() {
    try {
      RunDialogue();
    } catch (const RunEnded& ended) {
      return ended.Code;
    }
  }

  static LineText Text(const std::string& bytes) {
    LineText text{};
    text.Length = static_cast<std::uint8_t>(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
      text.Chars[i] = static_cast<std::uint8_t>(bytes[i]);
    return text;
  }

  static std::string String(const LineText& text) {
    return std::string(reinterpret_cast<const char*>(text.Chars), text.Length);
  }

  // The lines of the list, in order.
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const LineNode* node = NextNode(List.Anchor); node != nullptr; node = NextNode(node))
      lines.emplace_back(reinterpret_cast<const char*>(NodeChars(node)), NodeLength(node));
    return lines;
  }

  static void Load(const std::vector<std::string>& lines) {
    StartList();
    for (const auto& line : lines) AppendLine(Text(line));
  }
};
