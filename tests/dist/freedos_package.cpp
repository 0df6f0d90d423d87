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
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_line.h"
#include "dos_batch.h"
#include "dos_machine.h"
#include "qemu_machine.h"

namespace fs = std::filesystem;

namespace {

// Long enough for a machine ten times slower than this one to boot: a wait
// ends as soon as the machine speaks.
constexpr int MessageTimeoutMs = 120000;
constexpr int Columns = 80;
constexpr const char* Readme = "DOC\\LINELIST\\README.TXT";
constexpr const char* Fixed = "This string to be inserted before line specified";

// The lines of a text with CR LF line ends.
std::vector<std::string> LinesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  std::string all = text.str(), line;
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find("\r\n", at);
    if (end == std::string::npos)
      throw std::runtime_error(file.string() + ": a line without CR LF");
    lines.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The rows that writing these lines, each with a line end, and then the
// text of the row the cursor is left on make on a screen of rows rows: a
// line that fills its row wraps, and its line end then leaves a blank row.
std::vector<std::string> RowsOf(const std::vector<std::string>& lines, const std::string& last,
                                int rows) {
  std::vector<std::string> all;
  for (const std::string& line : lines) {
    std::size_t at = 0;
    do {
      all.push_back(line.substr(at, Columns));
      at += Columns;
    } while (at < line.size());
    if (!line.empty() && line.size() % Columns == 0) all.push_back("");
  }
  all.push_back(last);
  if (all.size() > static_cast<std::size_t>(rows)) all.erase(all.begin(), all.end() - rows);
  all.resize(static_cast<std::size_t>(rows));
  return all;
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
    const std::vector<std::string> readme = LinesOf(tree / "DOC" / "LINELIST" / "README.TXT");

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
    std::vector<std::string> afterDelete(readme.begin() + (readme.empty() ? 0 : 1), readme.end());
    std::vector<std::string> final = afterDelete;
    final.push_back(Fixed);
    struct Question {
      const char* When;
      std::vector<std::string> Lines;  // the listing above it
      std::string Prompt;
      std::string Answer;
    };
    std::vector<Question> questions = {
        {"at the file name", {}, "Enter File Name:", Readme},
        {"at the delete question", readme, "Enter line number to delete:", "1"},
        {"at the insert question", afterDelete, "Insert string before what line?", "9999"},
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
        ok &= ExpectRows("at the end", screen, RowsOf(final, "", screen.Rows));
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
        std::vector<std::string> above = q.Lines;
        if (asked > 1) above.push_back("");
        ok &= ExpectRows(q.When, screen, RowsOf(above, q.Prompt, screen.Rows));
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
