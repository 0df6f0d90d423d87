// The glyphs as the terminal receives them, byte for byte, in locales of
// three character sets, from the real program on a real pseudo-terminal. The
// ISO-8859-1 locale is made for the test by localedef, in a folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "session.h"

namespace {

// Code page 437: A, then e acute, C cedilla, pound, plus-minus; three
// box-drawing bytes; the smiling face; NUL, whose glyph is a blank; Z.
constexpr char Line[] = "A\x82\x80\x9C\xF1\xC4\xB3\xDA\x01\x00Z";

struct LocaleCase {
  const char* Locale;
  const char* Shown;  // the bytes the line reaches the terminal as
};

const LocaleCase Cases[] = {
    // One byte each where Latin-1 has the letter, ? where it has no glyph.
    {"en_US.ISO-8859-1", "A\xE9\xC7\xA3\xB1???? Z"},
    // UTF-8 as ever.
    {"C.UTF-8",
     "A\xC3\xA9\xC3\x87\xC2\xA3\xC2\xB1\xE2\x94\x80\xE2\x94\x82\xE2\x94\x8C\xE2\x98\xBA"
     " Z"},
    // ASCII has none of them.
    {"C", "A???????? Z"},
};

class LocaleGlyphs : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/linelist-locale-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    std::string make =
        "localedef -i en_US -f ISO-8859-1 " + dir_ + "/en_US.ISO-8859-1 >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      const char* why = "localedef cannot make en_US.ISO-8859-1 (Debian package locales)";
      // ctest shows nothing of a skipped test: the reason goes where it
      // shows it after its run, under the test's own name.
      if (const char* notes = std::getenv("LINELIST_SKIP_NOTES")) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::ofstream(std::string(notes) + "/e2e." + test->test_suite_name() + "." + test->name())
            << why << "\n";
      }
      GTEST_SKIP() << why;
    }
    std::ofstream(dir_ + "/G.TXT", std::ios::binary).write(Line, sizeof Line - 1) << "\r\n";
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  // The program in a locale, in the test's folder, on a terminal of its
  // own, and the bytes that terminal has received.
  struct Run {
    std::string Received;
    std::unique_ptr<Session> Program;

    void Type(const std::vector<std::uint8_t>& keys) { Program->Type(keys); }
    // Waits until the terminal has received text.
    bool Shows(const std::string& text) {
      return WaitUntil(*Program, 10, [&] { return Received.find(text) != std::string::npos; });
    }
    // Waits until the program has ended: true when it did so with exit code 0.
    bool EndsWell() {
      WaitUntil(*Program, 10, [] { return false; });
      return WIFEXITED(Program->WaitStatus()) && WEXITSTATUS(Program->WaitStatus()) == 0;
    }
  };
  std::unique_ptr<Run> Start(const char* locale) {
    SessionSetup setup;
    setup.Program = LINELIST_PROGRAM;
    setup.Directory = dir_;
    setup.Locale = locale;
    setup.Environment = {"LOCPATH=" + dir_};
    auto run = std::make_unique<Run>();
    run->Program = std::make_unique<Session>(
        setup, [received = &run->Received](const std::uint8_t* bytes, std::size_t count) {
          received->append(reinterpret_cast<const char*>(bytes), count);
        });
    return run;
  }
  std::string dir_;
};

TEST_F(LocaleGlyphs, EachByteAsItsGlyphInTheLocalesCharacterSet) {
  for (const LocaleCase& c : Cases) {
    SCOPED_TRACE(c.Locale);
    auto run = Start(c.Locale);
    ASSERT_TRUE(run->Shows("Enter File Name: "));
    run->Type({'G', '.', 'T', 'X', 'T', '\r'});
    ASSERT_TRUE(run->Shows("Enter line number to delete: ")) << ShownBytes(run->Received);
    EXPECT_NE(run->Received.find(std::string("\x1b[H\x1b[2J") + c.Shown + "\x1b["),
              std::string::npos)
        << ShownBytes(run->Received);
    run->Type({'0', '\r', '0', '\r'});
    EXPECT_TRUE(run->EndsWell());
  }
}

struct TypedCase {
  const char* Locale;
  std::vector<std::uint8_t> Keys;  // the terminal's bytes for "caf", e acute, ".TXT"
  std::string Echo;                // what the terminal is sent back for them
  bool Opens;                      // the file named in Latin-1 opens
};

// A character typed is one key, taken in the locale's set as it is shown:
// in Latin-1 e acute is one byte both ways, and the name opens the file
// whose name is those Latin-1 bytes; in the C locale it is no character.
TEST_F(LocaleGlyphs, ACharacterTypedIsTakenInTheLocalesCharacterSet) {
  std::ofstream(dir_ + "/caf\xE9.TXT", std::ios::binary) << "accented\r\n";
  const TypedCase cases[] = {
      {"en_US.ISO-8859-1", {'c', 'a', 'f', 0xE9, '.', 'T', 'X', 'T'}, "caf\xE9.TXT", true},
      {"C", {'c', 'a', 'f', 0xC3, 0xA9, '.', 'T', 'X', 'T'}, "caf.TXT", false},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.Locale);
    auto run = Start(c.Locale);
    ASSERT_TRUE(run->Shows("Enter File Name: "));
    run->Type(c.Keys);
    ASSERT_TRUE(run->Shows("Enter File Name: " + c.Echo)) << ShownBytes(run->Received);
    run->Type({'\r'});
    if (c.Opens) {
      ASSERT_TRUE(run->Shows("Enter line number to delete: ")) << ShownBytes(run->Received);
      EXPECT_NE(run->Received.find("accented"), std::string::npos);
      run->Type({'0', '\r', '0', '\r'});
    }
    EXPECT_TRUE(run->EndsWell());
    if (!c.Opens) {
      EXPECT_NE(run->Received.find(c.Echo + " NOT FOUND"), std::string::npos);
    }
  }
}

struct TypedTextCase {
  const char* Locale;
  std::vector<std::uint8_t> Line;  // the terminal's bytes for the typed line
  std::string Listed;              // what the listing sends for it
};

// Text typed at the terminal as standard input is taken as the keys are: in
// Latin-1 e acute is one byte, listed as itself; in the C locale a byte above
// 0x7F is no character and is dropped.
TEST_F(LocaleGlyphs, TypedTextIsTakenInTheLocalesCharacterSet) {
  const TypedTextCase cases[] = {
      {"en_US.ISO-8859-1", {'c', 'a', 'f', 0xE9, '\r'}, "caf\xE9"},
      {"C", {'c', 'a', 'f', 0xC3, 0xA9, '\r'}, "caf"},
  };
  for (const TypedTextCase& c : cases) {
    SCOPED_TRACE(c.Locale);
    auto run = Start(c.Locale);
    ASSERT_TRUE(run->Shows("Enter File Name: "));
    run->Type({'\r'});
    // The line is typed once the terminal's line editing reads it.
    ASSERT_TRUE(run->Program->WaitIdle(10));
    run->Type(c.Line);
    run->Type({0x1A, '\r'});
    ASSERT_TRUE(run->Shows("Enter line number to delete: ")) << ShownBytes(run->Received);
    // The listed line, then a line end or a cursor move: nothing else on it.
    std::string listing = "\x1b[H\x1b[2J" + c.Listed;
    std::size_t at = run->Received.rfind(listing);
    ASSERT_NE(at, std::string::npos) << ShownBytes(run->Received);
    char next = run->Received[at + listing.size()];
    EXPECT_TRUE(next == '\r' || next == '\x1b') << ShownBytes(run->Received);
    run->Type({'0', '\r', '0', '\r'});
    EXPECT_TRUE(run->EndsWell());
  }
}

}  // namespace
