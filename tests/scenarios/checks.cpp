#include "checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "code_page_437.h"
#include "model.h"
#include "utf8.h"

namespace fs = std::filesystem;

void Failures::Add(const Step& step, const std::string& what) {
  List.push_back(File + ":" + std::to_string(step.Line) + ": " + what);
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up do not turn negative and fall under the control test;
  // UTF-8 text passes unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Action A, expectations x and y, action B, expectation z become the items A, checkpoint 0 with x
// and y, B, checkpoint 1 with z. An expectation after an action starts a new checkpoint, and those
// next to each other share one.
RunOrder OrderOf(const std::vector<const Step*>& steps) {
  std::size_t actions = 0;
  // Counted beforehand, so that a new checkpoint knows whether an action is still to come; with
  // none left it is the one at the end.
  for (const Step* step : steps) actions += step->IsAction();
  RunOrder order;
  bool open = false;  // a checkpoint takes the expectations that follow
  for (const Step* step : steps) {
    if (step->IsAction()) {
      order.Items.push_back({step, -1});
      open = false;
      --actions;
      continue;
    }
    if (!open) {
      order.Items.push_back({nullptr, static_cast<int>(order.Checkpoints.size())});
      order.Checkpoints.push_back({actions == 0, {}});
      open = true;
    }
    order.Checkpoints.back().Steps.push_back(step);
  }
  return order;
}

const Checkpoint* TakeSteps(const RunOrder& order, const Failures& failures,
                            const std::function<void(const Step&)>& act,
                            const std::function<bool(const Step&)>& idle,
                            const std::function<void(const Step&)>& check) {
  for (const RunOrder::Item& item : order.Items) {
    // Looked at between items only, so the expectations of one checkpoint are all checked even
    // when the first fails, but no action follows a failure.
    if (!failures.empty()) return nullptr;
    if (item.Action) {
      act(*item.Action);
      continue;
    }
    const Checkpoint& checkpoint = order.Checkpoints[static_cast<std::size_t>(item.Checkpoint)];
    // The end checkpoint is handed back unchecked, for the caller to use once the run has ended. A
    // null result means either that something failed or that no expectations follow the last
    // action, so the failures tell which.
    if (checkpoint.AtEnd) return &checkpoint;
    for (const Step* step : checkpoint.Steps) {
      // Only a screen expectation needs the program to have settled; the others are checked at
      // once.
      if (step->IsScreenExpectation() && !idle(*step)) return nullptr;
      check(*step);
    }
  }
  return nullptr;
}

Shot PcTextShot(const std::uint16_t* cells, int rows, int columns, int cursorRow, int cursorColumn,
                int videoMode) {
  Shot shot;
  shot.Columns = columns;
  shot.CursorRow = cursorRow;
  shot.CursorColumn = cursorColumn;
  shot.VideoMode = videoMode;
  for (int r = 0; r < rows; ++r) {
    std::string row;
    for (int c = 0; c < columns; ++c) {
      // The low byte is the character in code page 437 and the high byte its attribute: 0x0741 is
      // an 'A' in attribute 07h.
      std::uint16_t cell = cells[r * columns + c];
      AppendUtf8(row, Cp437(static_cast<std::uint8_t>(cell & 0xFF)));
      shot.Attributes.push_back(static_cast<std::uint8_t>(cell >> 8));
    }
    // On a blank row nothing is found, and npos + 1 wraps to 0, so the whole row is erased.
    // Attributes keep an entry for each cell, blank or not.
    row.erase(row.find_last_not_of(' ') + 1);
    shot.Rows.push_back(std::move(row));
  }
  return shot;
}

std::string ShowShot(const Shot& shot) {
  std::string out;
  int rows = static_cast<int>(shot.Rows.size());
  // The last row with text wins; the cursor's row serves only when the whole screen is blank. With
  // text in rows 1 to 3 of 25, those three are printed and rows 4 to 25 are summed up as blank.
  int last = shot.CursorRow;
  for (int r = 0; r < rows; ++r)
    if (!shot.Rows[static_cast<std::size_t>(r)].empty()) last = r;
  for (int r = 0; r <= last && r < rows; ++r) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d", r + 1);
    out += std::string("      ") + number + " |" + shot.Rows[static_cast<std::size_t>(r)] + "\n";
  }
  if (last + 1 < rows)
    out += "      (rows " + std::to_string(last + 2) + " to " + std::to_string(rows) + " blank)\n";
  out += "      cursor " + std::to_string(shot.CursorRow + 1) + " " +
         std::to_string(shot.CursorColumn + 1);
  // A negative mode means that the machine has none to show.
  if (shot.VideoMode >= 0) out += ", video mode " + std::to_string(shot.VideoMode);
  return out + "\n";
}

namespace {

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Rows firstRow (from 1) on against the expected ones; toEnd: every row
// after the last one given must be blank.
void CompareRows(const Step* step, int firstRow, const std::vector<std::string>& rows, bool toEnd,
                 const Shot& shot, const std::string& what, Failures& failures) {
  int count = static_cast<int>(shot.Rows.size());
  // From row 3 with two expected rows, last is 4 and rows 3 and 4 are compared. With toEnd on a
  // screen of 25 rows it is 25, and rows 5 to 25 are compared with empty text.
  int last = toEnd ? count : firstRow - 1 + static_cast<int>(rows.size());
  std::string diff;
  for (int r = firstRow - 1; r < last; ++r) {
    std::size_t i = static_cast<std::size_t>(r - (firstRow - 1));
    // The rows of a shot come without trailing blanks, so the expected text must lose its own
    // before the two are compared.
    std::string want = TrimRight(i < rows.size() ? rows[i] : "");
    // The placeholder differs from an empty string, so a row outside the screen fails even when a
    // blank one is expected.
    std::string got = r < count ? shot.Rows[static_cast<std::size_t>(r)] : "(no such row)";
    if (want != got)
      diff += "      row " + std::to_string(r + 1) + ": expected |" + want + "\n" +
              "              got |" + got + "\n";
  }
  if (diff.empty()) return;
  std::string text = what + " differs:\n" + diff + "    the screen:\n" + ShowShot(shot);
  // All the differing rows go into one failure, so the screen is printed once.
  failures.Add(step, text);
}

std::string Hex(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

}  // namespace

void Expect(const Step& step, const Shot& shot, Failures& failures) {
  // The two branches have different types, so this makes a temporary string, which the reference
  // keeps alive to the end of the function.
  const std::string& text = step.Lines.empty() ? "" : step.Lines[0];
  switch (step.Kind) {
    case Step::Screen:
      CompareRows(&step, step.FirstRow, step.Lines, true, shot, "screen", failures);
      break;
    case Step::Row:
      CompareRows(&step, step.FirstRow, step.Lines, false, shot, "screen", failures);
      break;
    case Step::RowEnds: {
      std::string want = TrimRight(text);
      std::size_t r = static_cast<std::size_t>(step.FirstRow - 1);
      std::string got = r < shot.Rows.size() ? shot.Rows[r] : "";
      // The length is tested first because the subtraction is unsigned and would wrap on a shorter
      // row. For "ok" at the end of "all ok" the comparison starts at 4.
      if (got.size() < want.size() || got.compare(got.size() - want.size(), want.size(), want) != 0)
        failures.Add(step, "row " + std::to_string(step.FirstRow) + " does not end with |" + want +
                               "\n    the screen:\n" + ShowShot(shot));
      break;
    }
    case Step::Nowhere:
      // Each row is searched by itself, so text that runs over from one row to the next is not
      // found; every row that holds it gives its own failure.
      for (std::size_t r = 0; r < shot.Rows.size(); ++r)
        if (shot.Rows[r].find(text) != std::string::npos)
          failures.Add(step, "row " + std::to_string(r + 1) + " holds |" + text +
                                 "\n    the screen:\n" + ShowShot(shot));
      break;
    case Step::Cursor:
      if (shot.CursorRow + 1 != step.Rows || shot.CursorColumn + 1 != step.Columns)
        failures.Add(step, "cursor at " + std::to_string(shot.CursorRow + 1) + " " +
                               std::to_string(shot.CursorColumn + 1) + ", expected " +
                               std::to_string(step.Rows) + " " + std::to_string(step.Columns));
      break;
    case Step::Attributes: {
      const auto& cells = shot.Attributes;
      auto wrong = [&](std::uint8_t a) { return a != step.Value; };
      auto first = std::find_if(cells.begin(), cells.end(), wrong);
      // Must come before the result of the search is used: with no cells the search finds nothing
      // wrong, and the step would pass.
      if (cells.empty()) {
        failures.Add(step, "the machine shows no attributes");
      } else if (first != cells.end()) {
        // The cells lie row after row, so with 80 columns index 165 is row 3, column 6.
        int at = static_cast<int>(first - cells.begin());
        failures.Add(step, std::to_string(std::count_if(cells.begin(), cells.end(), wrong)) +
                               " cells not in attribute " + Hex(step.Value) +
                               ", the first at row " + std::to_string(at / shot.Columns + 1) +
                               " column " + std::to_string(at % shot.Columns + 1) + " in " +
                               Hex(*first));
      }
      break;
    }
    case Step::VideoMode:
      if (shot.VideoMode != step.Value)
        failures.Add(step, "video mode " + std::to_string(shot.VideoMode) + ", expected " +
                               std::to_string(step.Value));
      break;
    default:
      failures.Add(step, "not an expectation on the screen");
      break;
  }
}

std::string ShowEnding(const Ending& ending) {
  // A signal takes precedence, and the exit code is then not shown.
  if (ending.Signal != 0)
    return "killed by SIG" + SignalName(ending.Signal) +
           (ending.CoreDumped ? " (core dumped)" : "");
  return "exit code " + std::to_string(ending.Code);
}

void ExpectEnding(const Scenario& s, const Ending& ending, Failures& failures) {
  if (s.ExitSignal != 0) {
    if (ending.Signal != s.ExitSignal)
      failures.Add("expected the program to end by SIG" + SignalName(s.ExitSignal) +
                   ", it ended with " + ShowEnding(ending));
  } else {
    int code = s.ExitCode.value_or(0);
    if (ending.Signal != 0 || ending.Code != code)
      failures.Add("expected exit code " + std::to_string(code) + ", the program ended with " +
                   ShowEnding(ending));
  }
  if (s.Bells && ending.Bells >= 0 && ending.Bells != *s.Bells)
    failures.Add("the bell rang " + std::to_string(ending.Bells) + " times, expected " +
                 std::to_string(*s.Bells));
  if (s.CriticalErrors && ending.CriticalErrors >= 0 && ending.CriticalErrors != *s.CriticalErrors)
    failures.Add(std::to_string(ending.CriticalErrors) + " critical errors reached the program, " +
                 "expected " + std::to_string(*s.CriticalErrors));
}

void StillWaiting(const Shot& shot, Failures& failures) {
  failures.Add("the program still waits for a key after the last step; the screen:\n" +
               ShowShot(shot));
}

namespace {

const char* PartName(EndPart part) {
  switch (part) {
    case EndPart::Screen:
      return "the last screen";
    case EndPart::Bells:
      return "the bells";
    case EndPart::CriticalErrors:
      return "the critical errors";
    case EndPart::Fixtures:
      return "the fixtures";
  }
  return "?";
}

}  // namespace

void JudgeEnd(const Scenario& s, const std::vector<const Step*>& steps, const Checkpoint* atEnd,
              const MadeFixtures& made, const RunEnd& end, Failures& failures) {
  // Whether the part is told; when not, why not goes to Unchecked, or the
  // runner's silence to the failures.
  auto told = [&](EndPart part, bool has) {
    if (has) return true;
    auto beyond = end.Beyond.find(part);
    if (beyond != end.Beyond.end())
      failures.Unchecked.push_back(std::string(PartName(part)) + " (" + beyond->second + ")");
    else
      failures.Add(std::string("runner: it tells nothing of ") + PartName(part));
    return false;
  };
  auto fixtures = [&] {
    if (told(EndPart::Fixtures, end.Fixtures.has_value()))
      ExpectFixtures(*end.Fixtures, made, end.FoldCase, failures);
  };
  if (end.How == RunEnd::CutShort) return fixtures();
  bool screenNeeded = end.How == RunEnd::Waits || s.Model || s.FinalListing;
  if (atEnd)
    for (const Step* step : atEnd->Steps) screenNeeded |= step->IsScreenExpectation();
  bool screen = !screenNeeded || told(EndPart::Screen, end.Screen.has_value());
  if (end.How == RunEnd::Waits) {
    if (end.Screen)
      StillWaiting(*end.Screen, failures);
    else
      failures.Add("the program still waits for a key after the last step");
    return fixtures();
  }
  Ending ending = end.Exit;
  ending.Bells = s.Bells && told(EndPart::Bells, end.Bells.has_value()) ? *end.Bells : -1;
  ending.CriticalErrors =
      s.CriticalErrors && told(EndPart::CriticalErrors, end.CriticalErrors.has_value())
          ? *end.CriticalErrors
          : -1;
  ExpectEnding(s, ending, failures);
  if (screen && end.Screen) {
    if (atEnd)
      for (const Step* step : atEnd->Steps)
        if (step->IsScreenExpectation()) Expect(*step, *end.Screen, failures);
    ExpectListing(s, steps, made, *end.Screen, failures);
  }
  fixtures();
}

const Bytes* MadeFixtures::Find(const std::string& name) const {
  // List and Contents run in parallel, so an index in one serves the other. The pointer returned
  // is into Contents and lasts only as long as that vector is left alone.
  for (std::size_t i = 0; i < List.size(); ++i)
    if (List[i].Name == name) return &Contents[i];
  return nullptr;
}

// Runs the model on the fixture's original contents with the same name and two numbers the program
// got, then compares the rows and cursor with the screen. The inputs come from FinalListing when
// it is given, otherwise from the keys typed in the steps.
void ExpectListing(const Scenario& s, const std::vector<const Step*>& steps,
                   const MadeFixtures& made, const Shot& shot, Failures& failures) {
  if (!s.Model && !s.FinalListing) return;
  std::string name;
  long del = 0, ins = 0;
  if (s.FinalListing) {
    name = s.FinalListing->Name;
    del = s.FinalListing->Delete;
    ins = s.FinalListing->Insert;
  } else {
    // The file name and the two answers, as typed; a key that is not a
    // character makes an entry that the model cannot read.
    std::vector<std::string> entries{""};
    // Each Enter opens a new entry: "A.TXT", "2" and "3", each followed by Enter, give those three
    // and an empty fourth. The byte 01 marks an entry that holds anything but plain characters; a
    // pause leaves no mark.
    for (const Step* step : steps) {
      if (step->Kind == Step::Send) entries.back() += '\x01';
      for (const Key& key : step->Keys) {
        if (key.Kind == Key::Named && key.Name == KeyName::Enter)
          entries.emplace_back();
        else if (key.Kind == Key::Character)
          entries.back() += key.Char;
        else if (key.Kind != Key::Pause)
          entries.back() += '\x01';
      }
    }
    // The fourth entry exists only if the third was finished with Enter.
    if (entries.size() < 4) return failures.Add("model: needs three typed entries");
    for (int i = 0; i < 3; ++i)
      if (entries[static_cast<std::size_t>(i)].find('\x01') != std::string::npos)
        return failures.Add("model: the entries must be typed plainly");
    name = entries[0];
    // std::stol throws both when there is no number and when it does not fit a long.
    try {
      del = std::stol(entries[1]);
      ins = std::stol(entries[2]);
    } catch (const std::exception&) {
      return failures.Add("model: the answers must be decimal numbers");
    }
  }
  const Bytes* text = made.Find(name);
  if (!text) return failures.Add("model: no fixture " + Quote(name));
  std::vector<Line> lines = ModelLoad(*text);
  // Both steps change the same lines in turn, so the insertion works on what the deletion left.
  ModelDelete(lines, del);
  ModelInsert(lines, ins);
  // The model is laid out for the size of the screen that was captured, so that rows and cursor
  // can be compared directly.
  ModelScreen model = ModelListing(lines, static_cast<int>(shot.Rows.size()), shot.Columns);
  CompareRows(nullptr, 1, model.Rows, true, shot, "model: the listing", failures);
  if (shot.CursorRow != model.CursorRow || shot.CursorColumn != model.CursorColumn)
    failures.Add("model: cursor at " + std::to_string(shot.CursorRow + 1) + " " +
                 std::to_string(shot.CursorColumn + 1) + ", the model has " +
                 std::to_string(model.CursorRow + 1) + " " +
                 std::to_string(model.CursorColumn + 1));
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFileBytes(const std::string& path) {
  // A file that cannot be opened gives empty contents here, not an exception.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

std::string Folded(std::string name, bool fold) {
  if (fold) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
  return name;
}

}  // namespace

MadeFixtures MakeFixtures(const std::string& dir, const std::vector<Fixture>& fixtures) {
  MadeFixtures made;
  made.List = fixtures;
  for (const Fixture& f : fixtures) {
    fs::path path = fs::path(dir) / f.Name;
    // Stored for every kind, directories and FIFOs too, so that Contents keeps the same indexes as
    // List.
    made.Contents.push_back(FixtureBytes(f));
    fs::create_directories(path.parent_path());
    switch (f.Kind) {
      case Fixture::File:
        WriteFileBytes(path.string(), made.Contents.back());
        break;
      case Fixture::Directory:
        fs::create_directories(path);
        break;
      case Fixture::Fifo:
        if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make " + f.Name);
        // While a writer is held open, a reader of the FIFO finds no end of file and waits for
        // data that does not come.
        if (f.Silent) {
          // Read and write, so that the open waits for nobody.
          int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) throw std::runtime_error("cannot open " + f.Name);
          // The descriptor is closed when the last copy of the shared pointer goes, so the result
          // must be kept for as long as the program may read the FIFO.
          made.Writers.push_back(std::shared_ptr<int>(new int(fd), [](int* held) {
            close(*held);
            delete held;
          }));
        }
        break;
    }
    // Comes after the contents are written, since mode 0 would keep an ordinary user from opening
    // the file.
    if (f.Unreadable) chmod(path.c_str(), 0);
  }
  return made;
}

void ExpectFixtures(const std::string& dir, const MadeFixtures& made, bool foldCase,
                    Failures& failures) {
  std::set<std::string> expected;
  for (std::size_t i = 0; i < made.List.size(); ++i) {
    const Fixture& f = made.List[i];
    // Only the first part of the path is kept, "SUB" for "SUB/A.TXT", because the scan at the end
    // lists just the top level of the directory.
    expected.insert(Folded(f.Name.substr(0, f.Name.find('/')), foldCase));
    std::string path = (fs::path(dir) / f.Name).string();
    struct stat st {};
    // lstat does not follow links, so a symbolic link put in place of a directory or FIFO is
    // reported as a change of kind.
    if (lstat(path.c_str(), &st) != 0) {
      failures.Add("fixture " + Quote(f.Name) + " is gone");
      continue;
    }
    if (f.Kind == Fixture::Directory && !S_ISDIR(st.st_mode))
      failures.Add(Quote(f.Name) + " is no longer a directory");
    if (f.Kind == Fixture::Fifo && !S_ISFIFO(st.st_mode))
      failures.Add(Quote(f.Name) + " is no longer a FIFO");
    // Only files have contents to compare; opening a FIFO to read it could block.
    if (f.Kind != Fixture::File) continue;
    // The mode has to be tested before the chmod below replaces it. That chmod lets the contents
    // be read back, and it also means that a second call would report an unreadable file as
    // changed.
    if (f.Unreadable && (st.st_mode & 0777) != 0) failures.Add(Quote(f.Name) + " changed its mode");
    chmod(path.c_str(), 0644);
    if (ReadFileBytes(path) != made.Contents[i])
      failures.Add("fixture " + Quote(f.Name) + " changed");
  }
  // Nothing new on disk.
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // Both sides are folded the same way, so with foldCase a file whose name came back in another
    // case is not taken for a new one.
    if (!expected.count(Folded(name, foldCase)))
      failures.Add("the run left a new file " + Quote(name));
  }
}
