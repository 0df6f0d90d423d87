#include "scenario.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "platforms.h"
#include "utf8.h"

namespace {

struct Token {
  std::string Text;  // a word, or a string's bytes
  bool Quoted = false;
};

struct Reader {
  std::string Path;
  std::vector<std::string> Lines;
  std::size_t At = 0;  // next line to read

  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw std::runtime_error(Path + ":" + std::to_string(line) + ": " + message);
  }
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string starting at text[at] == '"'; returns its bytes and
// leaves at after the closing quote.
std::string ParseString(const Reader& reader, int line, const std::string& text, std::size_t& at) {
  std::string out;
  ++at;
  for (;;) {
    if (at >= text.size()) reader.Fail(line, "unterminated string");
    char c = text[at++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at >= text.size()) reader.Fail(line, "unterminated escape");
    char e = text[at++];
    switch (e) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'e':
        out += '\x1b';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'x': {
        int high = at < text.size() ? HexValue(text[at]) : -1;
        int low = at + 1 < text.size() ? HexValue(text[at + 1]) : -1;
        if (high < 0 || low < 0) reader.Fail(line, "\\x needs two hex digits");
        out += static_cast<char>(high * 16 + low);
        at += 2;
        break;
      }
      case 'u': {
        if (at >= text.size() || text[at] != '{') reader.Fail(line, "\\u needs {hex}");
        std::uint32_t code = 0;
        int digits = 0;
        for (++at; at < text.size() && text[at] != '}'; ++at, ++digits) {
          int v = HexValue(text[at]);
          if (v < 0 || digits == 6) reader.Fail(line, "bad \\u{...}");
          code = code * 16 + static_cast<std::uint32_t>(v);
        }
        if (at >= text.size() || digits == 0) reader.Fail(line, "bad \\u{...}");
        ++at;
        AppendUtf8(out, code);
        break;
      }
      default:
        reader.Fail(line, std::string("unknown escape \\") + e);
    }
  }
}

std::vector<Token> Tokenize(const Reader& reader, int line, const std::string& text) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    char c = text[at];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++at;
    } else if (c == '"') {
      tokens.push_back({ParseString(reader, line, text, at), true});
    } else if (c == '|') {
      // A literal row: the rest of the line, bar included.
      tokens.push_back({text.substr(at), false});
      break;
    } else {
      std::size_t start = at;
      while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r') ++at;
      tokens.push_back({text.substr(start, at - start), false});
    }
  }
  return tokens;
}

std::string Trimmed(const std::string& line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  std::size_t end = line.find_last_not_of(" \t\r");
  return line.substr(start, end - start + 1);
}

// The next directive: its tokens (continuation lines joined) and its line.
bool NextDirective(Reader& reader, std::vector<Token>& tokens, int& line) {
  for (;;) {
    if (reader.At >= reader.Lines.size()) return false;
    line = static_cast<int>(reader.At) + 1;
    std::string text = Trimmed(reader.Lines[reader.At++]);
    if (text.empty() || text[0] == '#') continue;
    if (text.rfind("...", 0) == 0) reader.Fail(line, "continuation without a directive");
    tokens = Tokenize(reader, line, text);
    while (reader.At < reader.Lines.size()) {
      std::string next = Trimmed(reader.Lines[reader.At]);
      if (next.rfind("...", 0) != 0) break;
      ++reader.At;
      auto more = Tokenize(reader, static_cast<int>(reader.At), next.substr(3));
      tokens.insert(tokens.end(), more.begin(), more.end());
    }
    return true;
  }
}

std::int64_t Number(const Reader& reader, int line, const Token& token) {
  if (token.Quoted) reader.Fail(line, "expected a number, found a string");
  try {
    std::size_t used = 0;
    std::int64_t value = std::stoll(token.Text, &used, 0);
    if (used != token.Text.size()) throw std::invalid_argument("");
    return value;
  } catch (const std::exception&) {
    reader.Fail(line, "expected a number: " + token.Text);
  }
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The pieces of a fixture, from tokens[first] on.
std::vector<Piece> ParsePieces(const Reader& reader, int line, const std::vector<Token>& tokens,
                               std::size_t first) {
  std::vector<Piece> pieces;
  auto need = [&](std::size_t i, bool quoted) -> const Token& {
    if (i >= tokens.size() || tokens[i].Quoted != quoted)
      reader.Fail(line, quoted ? "expected a string" : "expected a number");
    return tokens[i];
  };
  for (std::size_t i = first; i < tokens.size();) {
    const Token& t = tokens[i];
    Piece piece;
    if (t.Quoted) {
      piece.Kind = Piece::Literal;
      piece.Text = ToBytes(t.Text);
      i += 1;
    } else if (t.Text == "repeat") {
      piece.Kind = Piece::Repeat;
      piece.To = Number(reader, line, need(i + 1, false));
      piece.Text = ToBytes(need(i + 2, true).Text);
      i += 3;
    } else if (t.Text == "seq") {
      piece.Kind = Piece::Seq;
      piece.From = Number(reader, line, need(i + 1, false));
      piece.To = Number(reader, line, need(i + 2, false));
      piece.Text = ToBytes(need(i + 3, true).Text);
      piece.After = ToBytes(need(i + 4, true).Text);
      i += 5;
    } else if (t.Text == "range") {
      piece.Kind = Piece::Range;
      piece.From = Number(reader, line, need(i + 1, false));
      piece.To = Number(reader, line, need(i + 2, false));
      if (piece.From < 0 || piece.To > 255) reader.Fail(line, "range is of bytes 0..255");
      i += 3;
    } else if (t.Text == "random") {
      piece.Kind = Piece::Random;
      piece.From = Number(reader, line, need(i + 1, false));
      piece.To = Number(reader, line, need(i + 2, false));
      i += 3;
      if (i < tokens.size() && !tokens[i].Quoted && tokens[i].Text == "without") {
        piece.Without = static_cast<int>(Number(reader, line, need(i + 1, false)));
        if (piece.Without < 0 || piece.Without > 255) reader.Fail(line, "without names a byte");
        i += 2;
      }
    } else {
      reader.Fail(line, "unknown piece: " + t.Text);
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// The key names, in the order of KeyName.
constexpr const char* KeyNameTexts[KeyNames] = {
    "Enter", "Esc",    "Backspace", "Tab",    "Up",       "Down", "Right", "Left", "Home",
    "End",   "Insert", "Delete",    "PageUp", "PageDown", "F1",   "F2",    "F3",   "F4",
    "F5",    "F6",     "F7",        "F8",     "F9",       "F10",  "F11",   "F12",
};

bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

std::vector<Key> ParseKeys(const Reader& reader, int line, const std::vector<Token>& tokens,
                           std::size_t first) {
  std::vector<Key> keys;
  for (std::size_t i = first; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.Quoted) {
      for (char c : t.Text) {
        if (!IsPrintable(c)) reader.Fail(line, "typed strings are printable ASCII");
        keys.push_back({Key::Character, c});
      }
      continue;
    }
    const std::string& name = t.Text;
    auto named = std::find(std::begin(KeyNameTexts), std::end(KeyNameTexts), name);
    if (name == "Pause") {
      keys.push_back({Key::Pause});
    } else if (named != std::end(KeyNameTexts)) {
      keys.push_back({Key::Named, 0, static_cast<KeyName>(named - std::begin(KeyNameTexts))});
    } else if (name.size() == 6 && name.rfind("Ctrl-", 0) == 0 && name[5] >= 'A' &&
               name[5] <= 'Z') {
      keys.push_back({Key::Ctrl, name[5]});
    } else if (name.size() == 5 && name.rfind("Alt-", 0) == 0 && IsPrintable(name[4]) &&
               name[4] != ' ') {
      keys.push_back({Key::Alt, name[4]});
    } else {
      reader.Fail(line, "unknown key: " + name);
    }
  }
  return keys;
}

// Reads the rows of a screen block up to its `end`.
std::vector<std::string> ParseRows(Reader& reader) {
  std::vector<std::string> rows;
  for (;;) {
    if (reader.At >= reader.Lines.size())
      reader.Fail(static_cast<int>(reader.At), "screen without end");
    int line = static_cast<int>(reader.At) + 1;
    const std::string& raw = reader.Lines[reader.At++];
    std::size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos)
      reader.Fail(line, "blank line in a screen (write | for a blank row)");
    std::string rest = raw.substr(start);
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    if (rest[0] == '|') {
      rows.push_back(rest.substr(1));
    } else if (rest[0] == '"') {
      std::size_t at = 0;
      rows.push_back(ParseString(reader, line, rest, at));
    } else if (Trimmed(rest) == "end") {
      return rows;
    } else if (rest[0] != '#') {
      reader.Fail(line, "a screen row starts with | or \"");
    }
  }
}

}  // namespace

std::vector<Scenario> ReadScenarios(const std::string& path) {
  Reader reader;
  reader.Path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read");
  for (std::string text; std::getline(in, text);) reader.Lines.push_back(text);

  std::vector<Scenario> scenarios;
  std::vector<Token> tokens;
  int line = 0;
  Scenario* current = nullptr;
  while (NextDirective(reader, tokens, line)) {
    std::string word = tokens[0].Quoted ? "" : tokens[0].Text;
    auto arg = [&](std::size_t i) -> const Token& {
      if (i >= tokens.size()) reader.Fail(line, word + ": missing argument");
      return tokens[i];
    };
    auto count = [&](std::size_t n) {
      if (tokens.size() != n)
        reader.Fail(line, word + ": expected " + std::to_string(n - 1) + " arguments");
    };
    if (word == "scenario") {
      if (current) reader.Fail(line, "scenario inside scenario (missing end)");
      count(2);
      scenarios.emplace_back();
      current = &scenarios.back();
      current->Name = arg(1).Text;
      current->File = path;
      current->Line = line;
      continue;
    }
    if (!current) reader.Fail(line, "directive outside a scenario: " + word);
    Scenario& s = *current;
    // A line for one platform: the directive after the name counts there alone.
    std::string on;
    if (IsPlatform(word)) {
      on = word;
      tokens.erase(tokens.begin());
      if (tokens.empty() || tokens[0].Quoted) reader.Fail(line, on + ": a directive must follow");
      word = tokens[0].Text;
    }
    const std::size_t steps = s.Steps.size(), setups = s.Setups.size();
    bool started = !s.Steps.empty();
    auto setup = [&] {
      if (started) reader.Fail(line, word + " must come before the first step");
    };
    Step step;
    step.Line = line;
    if (word == "end") {
      count(1);
      current = nullptr;
    } else if (word == "only") {
      arg(1);
      for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i].Quoted || !IsPlatform(tokens[i].Text))
          reader.Fail(line, "only names platforms: " + PlatformNames());
        s.Only.push_back(tokens[i].Text);
      }
    } else if (word == "known-fault") {
      if (tokens.size() == 3 && !arg(1).Quoted) {
        if (!IsPlatform(arg(1).Text))
          reader.Fail(line, "known-fault names a platform: " + PlatformNames());
        s.KnownFaultOn = arg(1).Text;
        s.KnownFault = arg(2).Text;
      } else {
        count(2);
        s.KnownFault = arg(1).Text;
      }
      if (!tokens.back().Quoted) reader.Fail(line, "known-fault [PLATFORM] \"what is wrong\"");
    } else if (word == "about") {
      count(2);
      s.About = arg(1).Text;
    } else if (word == "file") {
      setup();
      Fixture f;
      f.Name = arg(1).Text;
      f.Pieces = ParsePieces(reader, line, tokens, 2);
      s.Fixtures.push_back(std::move(f));
    } else if (word == "dir") {
      setup();
      count(2);
      Fixture f;
      f.Kind = Fixture::Directory;
      f.Name = arg(1).Text;
      s.Fixtures.push_back(std::move(f));
    } else if (word == "fifo") {
      setup();
      Fixture f;
      f.Kind = Fixture::Fifo;
      f.Name = arg(1).Text;
      if (!arg(2).Quoted && arg(2).Text == "none") {
        count(3);
      } else {
        f.Chunk = static_cast<std::size_t>(Number(reader, line, arg(2)));
        if (f.Chunk == 0) reader.Fail(line, "fifo chunk must be above 0");
        f.Pieces = ParsePieces(reader, line, tokens, 3);
      }
      s.Fixtures.push_back(std::move(f));
    } else if (word == "unreadable") {
      setup();
      count(2);
      bool found = false;
      for (auto& f : s.Fixtures)
        if (f.Name == arg(1).Text) found = f.Unreadable = true;
      if (!found) reader.Fail(line, "unreadable names no fixture");
    } else if (word == "stdin") {
      setup();
      const std::string& how = arg(1).Text;
      if (how == "tty") {
        count(2);
        s.Stdin = Scenario::StdinTty;
      } else if (how == "null") {
        count(2);
        s.Stdin = Scenario::StdinNull;
      } else if (how == "closed") {
        count(2);
        s.Stdin = Scenario::StdinClosed;
      } else if (how == "file" || how == "pipe") {
        count(3);
        s.Stdin = how == "file" ? Scenario::StdinFile : Scenario::StdinPipe;
        s.StdinName = arg(2).Text;
      } else {
        reader.Fail(line, "stdin tty, file NAME, null, pipe NAME or closed");
      }
    } else if (word == "terminal") {
      setup();
      count(2);
      if (arg(1).Text != "none") reader.Fail(line, "terminal none");
      s.NoTerminal = true;
    } else if (word == "size") {
      setup();
      count(3);
      s.Rows = static_cast<int>(Number(reader, line, arg(1)));
      s.Columns = static_cast<int>(Number(reader, line, arg(2)));
    } else if (word == "locale") {
      setup();
      count(2);
      s.Locale = arg(1).Text;
    } else if (word == "limit") {
      setup();
      count(3);
      if (arg(1).Text != "memory") reader.Fail(line, "limit memory BYTES");
      s.MemoryLimit = Number(reader, line, arg(2));
    } else if (word == "type") {
      step.Kind = Step::Type;
      std::size_t first = 1;
      if (arg(1).Text == "now" && !arg(1).Quoted) {
        step.Now = true;
        first = 2;
      }
      step.Keys = ParseKeys(reader, line, tokens, first);
      if (step.Keys.empty()) reader.Fail(line, "type without keys");
      s.Steps.push_back(step);
    } else if (word == "send") {
      count(2);
      step.Kind = Step::Send;
      step.Sent = ToBytes(arg(1).Text);
      s.Steps.push_back(step);
    } else if (word == "wait") {
      if (arg(1).Text == "idle") {
        count(2);
        step.Kind = Step::WaitIdle;
      } else if (arg(1).Text == "reading") {
        count(2);
        step.Kind = Step::WaitReading;
      } else if (arg(1).Text == "busy") {
        count(2);
        step.Kind = Step::WaitBusy;
      } else if (arg(1).Text == "stalled") {
        count(2);
        step.Kind = Step::WaitStalled;
      } else if (arg(1).Text == "pause") {
        count(2);
        step.Kind = Step::WaitPause;
      } else if (arg(1).Text == "output") {
        count(3);
        step.Kind = Step::WaitOutput;
        step.Count = Number(reader, line, arg(2));
      } else {
        reader.Fail(
            line, "wait idle, wait reading, wait busy, wait stalled, wait pause or wait output N");
      }
      s.Steps.push_back(step);
    } else if (word == "signal") {
      count(2);
      step.Kind = Step::Signal;
      step.SignalNumber = SignalByName(arg(1).Text);
      if (step.SignalNumber == 0) reader.Fail(line, "unknown signal " + arg(1).Text);
      s.Steps.push_back(step);
    } else if (word == "shell") {
      count(2);
      step.Kind = Step::Shell;
      step.Sent = ToBytes(arg(1).Text);
      s.Steps.push_back(step);
    } else if (word == "stall") {
      count(1);
      step.Kind = Step::Stall;
      s.Steps.push_back(step);
    } else if (word == "resize") {
      count(3);
      step.Kind = Step::Resize;
      step.Rows = static_cast<int>(Number(reader, line, arg(1)));
      step.Columns = static_cast<int>(Number(reader, line, arg(2)));
      s.Steps.push_back(step);
    } else if (word == "screen") {
      step.Kind = Step::Screen;
      if (tokens.size() == 3 && arg(1).Text == "from")
        step.FirstRow = static_cast<int>(Number(reader, line, arg(2)));
      else
        count(1);
      step.Lines = ParseRows(reader);
      s.Steps.push_back(step);
    } else if (word == "row" || word == "nowhere") {
      // row R |text, row R ends |text, nowhere |text; a string for |text.
      std::size_t at = 1;
      if (word == "row") {
        step.Kind = Step::Row;
        step.FirstRow = static_cast<int>(Number(reader, line, arg(1)));
        at = 2;
        if (!arg(2).Quoted && arg(2).Text == "ends") {
          step.Kind = Step::RowEnds;
          at = 3;
        }
      } else {
        step.Kind = Step::Nowhere;
      }
      count(at + 1);
      if (arg(at).Quoted)
        step.Lines.push_back(arg(at).Text);
      else if (arg(at).Text[0] == '|')
        step.Lines.push_back(arg(at).Text.substr(1));
      else
        reader.Fail(line, word + ": the text is |text or a string");
      s.Steps.push_back(step);
    } else if (word == "cursor") {
      count(3);
      step.Kind = Step::Cursor;
      step.Rows = static_cast<int>(Number(reader, line, arg(1)));
      step.Columns = static_cast<int>(Number(reader, line, arg(2)));
      s.Steps.push_back(step);
    } else if (word == "attributes" || word == "final-mode") {
      count(2);
      step.Kind = word == "attributes" ? Step::Attributes : Step::VideoMode;
      step.Value = static_cast<int>(Number(reader, line, arg(1)));
      s.Steps.push_back(step);
    } else if (word == "mode" || word == "fill" || word == "heap-file") {
      setup();
      Setup machine;
      machine.Line = line;
      if (word == "mode") {
        count(2);
        machine.Value = static_cast<int>(Number(reader, line, arg(1)));
      } else if (word == "fill") {
        count(5);
        machine.Kind = Setup::Fill;
        machine.Attribute = static_cast<int>(Number(reader, line, arg(1)));
        machine.Value = static_cast<int>(Number(reader, line, arg(2)));
        machine.Row = static_cast<int>(Number(reader, line, arg(3)));
        machine.Column = static_cast<int>(Number(reader, line, arg(4)));
      } else {
        count(4);
        machine.Kind = Setup::HeapFile;
        if (!arg(1).Quoted) reader.Fail(line, "heap-file NAME LINES FREE: NAME is a string");
        machine.Name = arg(1).Text;
        machine.Lines = static_cast<int>(Number(reader, line, arg(2)));
        machine.Free = static_cast<int>(Number(reader, line, arg(3)));
      }
      s.Setups.push_back(machine);
    } else if (word == "block" || word == "start-sp" || word == "dos-version" ||
               word == "fail-not-allowed" || word == "ctrl-c-key") {
      setup();
      Setup machine;
      machine.Line = line;
      if (word == "block") {
        count(2);
        machine.Kind = Setup::Block;
        machine.Value = static_cast<int>(Number(reader, line, arg(1)));
      } else if (word == "start-sp") {
        count(2);
        machine.Kind = Setup::StartSp;
        machine.Value = static_cast<int>(Number(reader, line, arg(1)));
      } else if (word == "dos-version") {
        count(2);
        machine.Kind = Setup::DosVersion;
        const std::string& v = arg(1).Text;
        std::size_t dot = v.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == v.size() ||
            v.find_first_not_of("0123456789.") != std::string::npos ||
            v.find('.', dot + 1) != std::string::npos)
          reader.Fail(line, "dos-version MAJOR.MINOR");
        machine.Value = std::stoi(v.substr(0, dot));
        machine.Minor = std::stoi(v.substr(dot + 1));
      } else {
        count(1);
        machine.Kind = word == "fail-not-allowed" ? Setup::FailNotAllowed : Setup::CtrlCKey;
      }
      s.Setups.push_back(machine);
    } else if (word == "critical-errors") {
      count(2);
      s.CriticalErrors = static_cast<int>(Number(reader, line, arg(1)));
    } else if (word == "stopped") {
      count(1);
      step.Kind = Step::Stopped;
      s.Steps.push_back(step);
    } else if (word == "modes") {
      count(2);
      step.Kind = Step::Modes;
      if (arg(1).Text == "raw")
        step.Wanted = Step::Raw;
      else if (arg(1).Text == "line")
        step.Wanted = Step::LineEditing;
      else if (arg(1).Text != "original")
        reader.Fail(line, "modes raw, line or original");
      s.Steps.push_back(step);
    } else if (word == "exit") {
      if (tokens.size() == 3 && arg(1).Text == "signal") {
        s.ExitSignal = SignalByName(arg(2).Text);
        if (s.ExitSignal == 0) reader.Fail(line, "unknown signal " + arg(2).Text);
      } else {
        count(2);
        s.ExitCode = static_cast<int>(Number(reader, line, arg(1)));
      }
    } else if (word == "ended") {
      count(4);
      if (arg(1).Text != "within" || arg(3).Text != "ms") reader.Fail(line, "ended within N ms");
      s.EndedWithinMs = static_cast<int>(Number(reader, line, arg(2)));
    } else if (word == "bells") {
      count(2);
      s.Bells = static_cast<int>(Number(reader, line, arg(1)));
    } else if (word == "stderr") {
      count(3);
      if (arg(1).Text == "lines")
        s.StderrLines = static_cast<int>(Number(reader, line, arg(2)));
      else if (arg(1).Text == "has")
        s.StderrHas.push_back(arg(2).Text);
      else
        reader.Fail(line, "stderr lines N or stderr has \"text\"");
    } else if (word == "model") {
      count(1);
      s.Model = true;
    } else if (word == "listing") {
      count(4);
      s.FinalListing =
          Scenario::Listing{arg(1).Text, static_cast<int>(Number(reader, line, arg(2))),
                            static_cast<int>(Number(reader, line, arg(3)))};
    } else {
      reader.Fail(line, "unknown directive: " + word);
    }
    if (on.empty()) continue;
    if (s.Steps.size() > steps)
      s.Steps.back().On = on;
    else if (s.Setups.size() > setups)
      s.Setups.back().On = on;
    else
      reader.Fail(line,
                  word + " counts on every platform; only a step or a setup stands after " + on);
  }
  if (current) reader.Fail(current->Line, "scenario without end");
  return scenarios;
}

Bytes FixtureBytes(const Fixture& fixture) {
  Bytes out;
  for (const Piece& p : fixture.Pieces) {
    switch (p.Kind) {
      case Piece::Literal:
        out.insert(out.end(), p.Text.begin(), p.Text.end());
        break;
      case Piece::Repeat:
        for (std::int64_t i = 0; i < p.To; ++i) out.insert(out.end(), p.Text.begin(), p.Text.end());
        break;
      case Piece::Seq:
        for (std::int64_t i = p.From; i <= p.To; ++i) {
          out.insert(out.end(), p.Text.begin(), p.Text.end());
          std::string digits = std::to_string(i);
          out.insert(out.end(), digits.begin(), digits.end());
          out.insert(out.end(), p.After.begin(), p.After.end());
        }
        break;
      case Piece::Range:
        for (std::int64_t b = p.From; b <= p.To; ++b) out.push_back(static_cast<std::uint8_t>(b));
        break;
      case Piece::Random: {
        auto state = static_cast<std::uint32_t>(p.From);
        for (std::int64_t i = 0; i < p.To;) {
          state = state * 1103515245u + 12345u;
          auto byte = static_cast<std::uint8_t>((state >> 16) & 0xFF);
          if (byte == p.Without) continue;  // drawn again
          out.push_back(byte);
          ++i;
        }
        break;
      }
    }
  }
  return out;
}

std::string KeyText(const Key& key) {
  switch (key.Kind) {
    case Key::Character:
      return std::string(1, key.Char);
    case Key::Named:
      return KeyNameTexts[static_cast<int>(key.Name)];
    case Key::Ctrl:
      return std::string("Ctrl-") + key.Char;
    case Key::Alt:
      return std::string("Alt-") + key.Char;
    case Key::Pause:
      break;
  }
  return "Pause";
}

std::vector<Scenario> ReadTables(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    if (!std::filesystem::is_directory(path)) {
      files.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path))
      if (entry.path().extension() == ".scn") found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  // A name stands for one scenario on every runner.
  std::vector<Scenario> all;
  std::map<std::string, std::string> seen;
  for (const std::string& file : files)
    for (Scenario& s : ReadScenarios(file)) {
      std::string here = s.File + ":" + std::to_string(s.Line);
      if (auto [at, added] = seen.emplace(s.Name, here); !added)
        throw std::runtime_error(here + ": scenario " + s.Name + " is already at " + at->second);
      all.push_back(std::move(s));
    }
  return all;
}

std::vector<const Step*> StepsOn(const Scenario& scenario, const std::string& platform) {
  std::vector<const Step*> steps;
  for (const Step& step : scenario.Steps)
    if (CountsOn(step.On, platform)) steps.push_back(&step);
  return steps;
}

std::vector<const Setup*> SetupsOn(const Scenario& scenario, const std::string& platform) {
  std::vector<const Setup*> setups;
  for (const Setup& setup : scenario.Setups)
    if (CountsOn(setup.On, platform)) setups.push_back(&setup);
  return setups;
}

namespace {
const std::pair<const char*, int> Signals[] = {
    {"TERM", SIGTERM}, {"HUP", SIGHUP},     {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"TSTP", SIGTSTP},
    {"CONT", SIGCONT}, {"WINCH", SIGWINCH}, {"KILL", SIGKILL}, {"SEGV", SIGSEGV}, {"ABRT", SIGABRT},
};
}  // namespace

int SignalByName(const std::string& name) {
  for (auto& [n, v] : Signals)
    if (name == n) return v;
  return 0;
}

std::string SignalName(int number) {
  for (auto& [n, v] : Signals)
    if (number == v) return n;
  return std::to_string(number);
}
