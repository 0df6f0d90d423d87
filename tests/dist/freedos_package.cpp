// The FreeDOS package as a user has it: its files unpacked onto a copy of a
// FreeDOS boot floppy, and BIN\LINELIST.COM run there under QEMU, each key
// typed once the machine waits for one, the screen read from its memory.
// The program opens the package's own README, deletes its first line and
// puts the fixed line after its last; each screen must be what the README's
// lines make, and the run must end with exit code 0.
//
//   freedos_package --image FLOPPY --tree DIR --aid AID.COM --work DIR
//                   [--skip-note FILE]
//
// DIR is the package unpacked. FREEDOS_IMAGE in the environment wins over
// --image; without a floppy there the run is skipped (77), and why goes to
// the skip note too.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_line.h"
#include "dos_batch.h"
#include "dos_machine.h"
#include "model.h"
#include "qemu_machine.h"

namespace fs = std::filesystem;

namespace {

// Long enough for a machine ten times slower than this one to boot: a wait
// ends as soon as the machine speaks.
constexpr int MessageTimeoutMs = 120000;
constexpr const char* Readme = "DOC\\LINELIST\\README.TXT";
// The answers: the line to delete, and the line to insert before (past
// the last).
constexpr long Deleted = 1, InsertedBefore = 9999;

// The rows a listing of lines makes on a cleared screen, with text on the
// row the cursor is left on.
std::vector<std::string> RowsOf(const std::vector<Line>& lines, const std::string& text,
                                const MachineScreen& screen) {
  ModelScreen model = ModelListing(lines, screen.Rows, screen.Columns);
  model.Rows[static_cast<std::size_t>(model.CursorRow)] = text;
  return model.Rows;
}

// Where the screen is not what was expected, both, row by row.
bool ExpectRows(const std::string& when, const MachineScreen& screen,
                const std::vector<std::string>& expected) {
  std::vector<std::string> rows = ShotOf(screen).Rows;
  if (rows == expected) return true;
  std::cout << "FAIL " << when << ": the screen is not what the README's lines make\n";
  for (std::size_t r = 0; r < rows.size() || r < expected.size(); ++r) {
    std::string got = r < rows.size() ? rows[r] : "", want = r < expected.size() ? expected[r] : "";
    std::cout << (got == want ? "   " : " ! ") << "|" << got << "|";
    if (got != want) std::cout << "  expected |" << want << "|";
    std::cout << "\n";
  }
  return false;
}

std::vector<Key> Typed(const std::string& text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(Key{Key::Character, c, KeyName::Enter});
  keys.push_back(Key{Key::Named, 0, KeyName::Enter});
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<RunnerArgs> args = ReadRunnerArgs(
      argc, argv, {"--image", "--tree", "--aid", "--work", "--skip-note"}, {}, false);
  if (!args || args->Value("--tree").empty() || args->Value("--aid").empty() ||
      args->Value("--work").empty()) {
    std::cerr << "usage: freedos_package --image FLOPPY --tree DIR --aid AID.COM --work DIR "
                 "[--skip-note FILE]\n";
    return 2;
  }
  fs::path image = FreeDosFloppy(*args), tree = args->Value("--tree"), work = args->Value("--work");
  if (std::string why = NoFloppy(image); !why.empty())
    return SkipMachine("FreeDOS package", why, *args);
  try {
    fs::remove_all(work);
    fs::create_directories(work);
    work = fs::canonical(work);
    fs::path readmeFile = tree / "DOC" / "LINELIST" / "README.TXT";
    const std::vector<Line> readme = ModelLoad(ReadFileBytes(readmeFile.string()));
    if (readme.empty()) throw std::runtime_error("no lines in " + readmeFile.string());

    // The package's folders at the top of the floppy's copy, as its tools
    // unpack it, and a start-up that runs BIN\LINELIST.COM from the top.
    fs::path disk = work / "disk.img";
    fs::copy_file(image, disk);
    fs::permissions(disk, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(work / "AUTOEXEC.BAT", std::ios::binary)
        << "@ECHO OFF\r\n\\AID HOOK\r\n\\AID RUN PACKAGE \\BIN\\LINELIST.COM\r\n"
           "\\AID END %ERRORLEVEL%\r\n\\AID QUIT\r\n";
    std::vector<std::string> mcopy = {"mcopy", "-s", "-o", "-i", disk.string()};
    for (const fs::directory_entry& entry : fs::directory_iterator(tree))
      mcopy.push_back(entry.path().string());
    for (const std::string& file : {args->Value("--aid"), (work / "AUTOEXEC.BAT").string()})
      mcopy.push_back(file);
    mcopy.push_back("::/");
    RunTool(mcopy);

    // The answers, and the screen each question must stand on.
    std::vector<Line> afterDelete = readme;
    ModelDelete(afterDelete, Deleted);
    std::vector<Line> final = afterDelete;
    ModelInsert(final, InsertedBefore);
    struct Question {
      const char* When;
      std::vector<Line> Lines;  // the listing above it
      std::string Prompt;
      std::string Answer;
    };
    std::vector<Question> questions = {
        {"at the file name", {}, "Enter File Name:", Readme},
        {"at the delete question", readme, "Enter line number to delete:", std::to_string(Deleted)},
        {"at the insert question", afterDelete, "Insert string before what line?",
         std::to_string(InsertedBefore)},
    };

    QemuMachine machine({disk, work});
    enum { Booting, Begun, Running, Ended } phase = Booting;
    std::size_t asked = 0;
    std::vector<Key> keys;
    std::size_t typed = 0;
    std::string report, batchCode;
    bool ok = true;
    for (;;) {
      std::optional<std::string> message = machine.NextMessage(MessageTimeoutMs);
      if (!message) {
        std::cout << "FAIL the machine said nothing for " << MessageTimeoutMs / 1000 << " s (see "
                  << (work / "qemu.log").string() << ")\n";
        return 1;
      }
      const std::string& m = *message;
      if (m == "Q") break;
      if (m == "B PACKAGE") phase = Begun;
      if (m.rfind("R ", 0) == 0) report = m;
      if (m.rfind("E ", 0) == 0) {
        batchCode = m.substr(2);
        phase = Ended;
      }
      if (m != "W" || phase == Booting) continue;
      if (phase == Begun) {
        phase = Running;
        machine.Press({"f10"});  // AID's go-ahead
        continue;
      }
      MachineScreen screen = machine.Screen();
      if (phase == Ended) {
        ok &= ExpectRows("at the end", screen, RowsOf(final, "", screen));
        machine.Press({"f10"});
        continue;
      }
      if (typed == keys.size()) {
        if (asked == questions.size()) {
          std::cout << "FAIL the program waits for a key after its last question\n";
          ok = false;
          machine.Press(BreakKeys());
          continue;
        }
        const Question& q = questions[asked++];
        // A blank row between a listing and its question.
        std::vector<Line> above = q.Lines;
        if (asked > 1) above.emplace_back();
        ok &= ExpectRows(q.When, screen, RowsOf(above, q.Prompt, screen));
        keys = Typed(q.Answer);
        typed = 0;
      }
      machine.Press(QemuKeys(keys[typed++]));
    }
    if (report.find(" exit=0 ") == std::string::npos || batchCode != "0") {
      std::cout << "FAIL the run did not end with exit code 0: " << report << "; the batch read "
                << batchCode << "\n";
      ok = false;
    }
    if (asked != questions.size()) {
      std::cout << "FAIL the program ended before its last question\n";
      ok = false;
    }
    if (ok)
      std::cout << "BIN\\LINELIST.COM of the package, on FreeDOS: it showed " << Readme
                << ", deleted its line 1 and put the fixed line last; exit code 0\n";
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cout << "FAIL " << e.what() << "\n";
    return 1;
  }
}
