// What only the web page does, seen in the page as a user sees it: keys
// beyond ASCII, copying and pasting, Ctrl-Break, a new run without a
// reload, files picked and dropped and gone. The scenario table covers the
// rest (web_runner).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "chromium.h"
#include "page_server.h"
#include "page_session.h"

namespace fs = std::filesystem;

namespace {

class PageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new fs::path(fs::temp_directory_path() / ("linelist-page-" + std::to_string(getpid())));
    server_ = new PageServer(LINELIST_PAGE_DIR);
    browser_ = new Chromium(LINELIST_CHROMIUM, (*work_ / "chromium").string());
  }
  static void TearDownTestSuite() {
    delete browser_;
    delete server_;
    fs::remove_all(*work_);
    delete work_;
  }

  void SetUp() override {
    page_ = std::make_unique<PageSession>(*browser_, server_->Url(), 800, 600);
    ASSERT_EQ(page_->Settle(), "waiting");
  }

  // A file of these bytes in the test's folder, picked on the page.
  std::string File(const std::string& name, const std::string& bytes) {
    fs::path path = *work_ / "files" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  void Type(const std::string& text) {
    for (char c : text) Press(std::string(1, c));
  }
  void Press(const std::string& character) { page_->Press(PressOf(character)); }
  void Press(KeyName name) { page_->Press(PressOf(Key{Key::Named, 0, name})); }
  void Ctrl(char letter) { page_->Press(PressOf(Key{Key::Ctrl, letter, KeyName::Enter})); }

  std::string Row(int row) { return page_->Look()["rows"][static_cast<std::size_t>(row)].Text; }
  std::string Run(const std::string& script) { return page_->Tab().Evaluate(script).Text; }

  static fs::path* work_;
  static PageServer* server_;
  static Chromium* browser_;
  std::unique_ptr<PageSession> page_;
};

fs::path* PageTest::work_;
PageServer* PageTest::server_;
Chromium* PageTest::browser_;

// A character typed is its code page 437 byte: é is 0x82, shown as é and
// named so; one that code page 437 lacks as text is no key.
TEST_F(PageTest, ACharacterIsItsCodePage437ByteAndOneBeyondItIsNone) {
  page_->Pick({File("café.txt", "accented name\r\n")});
  Type("caf");
  Press("é");
  Press("€");
  Press("☺");  // the glyph of 0x01, which as text is Ctrl-A
  Press("😀");
  Type(".txt");
  ASSERT_EQ(page_->Settle(), "waiting");
  EXPECT_EQ(Row(0), "Enter File Name: café.txt");
  Json look = page_->Look();
  EXPECT_EQ(look["column"].Int(), 25);
  Press(KeyName::Enter);
  ASSERT_EQ(page_->Settle(), "waiting");
  EXPECT_EQ(Row(0), "accented name");
}

// The name is looked up exactly as typed, the bundled example too.
TEST_F(PageTest, ANameIsLookedUpExactlyAsTyped) {
  struct Case {
    const char* Typed;
    const char* Shown;
  } cases[] = {
      {"letter.txt", "letter.txt NOT FOUND"},
      {"LETTER.TXT ", "LETTER.TXT  NOT FOUND"},
      {"LETTER.TXT", "Dear Sir,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    SetUp();
    Type(c.Typed);
    Press(KeyName::Enter);
    page_->Settle();
    std::string shown = Row(0) == "Dear Sir," ? Row(0) : Row(1);
    EXPECT_EQ(shown, c.Shown);
  }
}

// With a selection Ctrl-C copies it and the run goes on; without one it is
// the break.
TEST_F(PageTest, CtrlCCopiesASelectionAndBreaksWithoutOne) {
  Type("AB");
  ASSERT_EQ(page_->Settle(), "waiting");
  Run("getSelection().selectAllChildren(document.querySelector('#screen > div')), ''");
  Ctrl('C');
  ASSERT_EQ(page_->Settle(), "waiting");
  EXPECT_EQ(Row(0), "Enter File Name: AB");
  Run("getSelection().removeAllRanges(), ''");
  Ctrl('C');
  ASSERT_EQ(page_->Settle(), "ended");
  Json look = page_->Look();
  EXPECT_EQ(look["exit"].Int(), 255);
  EXPECT_EQ(Row(0), "Enter File Name: AB^C");
}

TEST_F(PageTest, CtrlBreakIsTheBreak) {
  Type("X");
  page_->Press(KeyPress{"Cancel", "Pause", "", 3, 2});
  ASSERT_EQ(page_->Settle(), "ended");
  EXPECT_EQ(page_->Look()["exit"].Int(), 255);
  EXPECT_EQ(Row(0), "Enter File Name: X^C");
}

// What is selected and copied is the screen's text, row by row.
TEST_F(PageTest, TheScreenIsTextThatCopiesAsItsRows) {
  Type("LETTER.TXT");
  Press(KeyName::Enter);
  ASSERT_EQ(page_->Settle(), "waiting");
  std::string copied =
      Run("getSelection().selectAllChildren(document.getElementById('screen')), "
          "String(getSelection()).split('\\n').slice(0, 5).join('|')");
  EXPECT_EQ(copied,
            "Dear Sir,|Thank you for your letter.|Yours faithfully||Enter line number to delete:");
}

// Text pasted is typed, its line end as Enter.
TEST_F(PageTest, PastedTextIsTyped) {
  Run("const data = new DataTransfer(); data.setData('text/plain', 'LETTER.TXT\\r\\n2\\n');"
      "document.getElementById('area').dispatchEvent(new ClipboardEvent('paste',"
      " { clipboardData: data, bubbles: true })), ''");
  ASSERT_EQ(page_->Settle(), "waiting");
  EXPECT_EQ(Row(0), "Dear Sir,");
  EXPECT_EQ(Row(1), "Yours faithfully");
}

// A file dropped on the page is in its folder under its own name.
TEST_F(PageTest, ADroppedFileIsInTheFolder) {
  std::string path = File("DROPPED.TXT", "dropped here\r\n");
  std::string data = "{\"items\":[],\"files\":[" + JsonText(path) + "],\"dragOperationsMask\":1}";
  for (const char* type : {"dragEnter", "dragOver", "drop"})
    page_->Tab().Call(
        "Input.dispatchDragEvent",
        std::string("{\"type\":\"") + type + "\",\"x\":200,\"y\":200,\"data\":" + data + "}");
  page_->Tab().Evaluate("linelist.having(['DROPPED.TXT'])", PageWaitSeconds);
  Type("DROPPED.TXT");
  Press(KeyName::Enter);
  ASSERT_EQ(page_->Settle(), "waiting");
  EXPECT_EQ(Row(0), "dropped here");
}

// A file picked and then gone (moved, deleted) is not found.
TEST_F(PageTest, APickedFileThatIsGoneIsNotFound) {
  std::string path = File("GONE.TXT", "here a moment\r\n");
  page_->Pick({path});
  fs::remove(path);
  Type("GONE.TXT");
  Press(KeyName::Enter);
  ASSERT_EQ(page_->Settle(), "ended");
  EXPECT_EQ(Row(1), "GONE.TXT NOT FOUND");
}

// The run's end is said on the page with its exit code, the last screen
// stays, and a new run starts without a reload, on a blank screen.
TEST_F(PageTest, ANewRunStartsWithoutAReload) {
  Type("NOSUCH");
  Press(KeyName::Enter);
  ASSERT_EQ(page_->Settle(), "ended");
  Json look = page_->Look();
  EXPECT_EQ(look["status"].Text, "The run ended with exit code 0.");
  EXPECT_TRUE(look["again"].Truth);
  EXPECT_EQ(Row(1), "NOSUCH NOT FOUND");
  Run("window.loaded = 1, document.getElementById('again').click(), ''");
  ASSERT_EQ(page_->Settle(), "waiting");
  look = page_->Look();
  EXPECT_EQ(Row(0), "Enter File Name:");
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(look["status"].Text, "");
  EXPECT_FALSE(look["again"].Truth);
  EXPECT_EQ(Run("String(window.loaded)"), "1");
  Type("LETTER.TXT");
  Press(KeyName::Enter);
  ASSERT_EQ(page_->Settle(), "waiting");
  EXPECT_EQ(Row(0), "Dear Sir,");
}

}  // namespace
