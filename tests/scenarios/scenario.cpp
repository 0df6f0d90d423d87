/*
 * Turns table text into scenarios and gives runners the views of them they need. ReadTables
 * gathers the files and hands each to ReadScenarios, which takes one directive at a time from a
 * Reader, has Find match it to an entry of Directives, checks its place and argument count, and
 * lets that entry's function fill the scenario, a step or a setup. NextDirective and ParseRows
 * both advance the same Reader, so a screen block is consumed while its directive is being read.
 * Afterwards FixtureBytes expands pieces into bytes, and StepsOn and SetupsOn pick what counts on
 * one platform.
 */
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

// Quoted has to travel with the text, because the text alone cannot tell a string from a keyword:
// "end" in quotes is data and never closes a scenario, and "12" in quotes is refused as a number.
struct Token {
  std::string Text;  // a word, or a string's bytes
  bool Quoted = false;
};

struct Reader {
  std::string Path;
  std::vector<std::string> Lines;
  // Counts from 0, while messages count lines from 1. So the line about to be read is At + 1, and
  // once At has moved past it, At itself is its number.
  std::size_t At = 0;  // next line to read

  // Throws, so the first mistake ends the reading and no scenarios are returned. Being noreturn,
  // it can also close functions such as Number that have no value to return on that path.
  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw std::runtime_error(Path + ":" + std::to_string(line) + ": " + message);
  }
};

// Returns -1 for anything but a hex digit, which callers test as a negative value.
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
    // A string cannot run on to the next line: text is one line only, so its end before a closing
    // quote is an error.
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
        // Just one NUL, with no octal form: \012 gives a NUL followed by the characters 1 and 2.
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'x': {
        // Exactly two digits are taken, so \x1b2 is the byte 0x1B followed by the character 2. The
        // bounds are tested first, so an escape cut off by the end of the line fails instead of
        // reading past it.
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
          // The limit is tested before the digit is added, so a seventh digit fails and code never
          // holds more than 24 bits.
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

// A quote or a bar is special only where a token starts; inside a word both are ordinary
// characters. A # after the first word is no comment either: it becomes a token like any other.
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
    // Reached only when nothing is open to continue: the loop below takes each continuation that
    // directly follows a directive, so a blank or comment line in between cuts the directive off.
    if (text.rfind("...", 0) == 0) reader.Fail(line, "continuation without a directive");
    tokens = Tokenize(reader, line, text);
    while (reader.At < reader.Lines.size()) {
      std::string next = Trimmed(reader.Lines[reader.At]);
      if (next.rfind("...", 0) != 0) break;
      // Moved on before tokenizing, so that At is now the number of the continuation line and a
      // bad string in it is reported there. Errors found later in the joined tokens name the
      // directive's first line.
      ++reader.At;
      auto more = Tokenize(reader, static_cast<int>(reader.At), next.substr(3));
      tokens.insert(tokens.end(), more.begin(), more.end());
    }
    return true;
  }
}

std::int64_t Number(const Reader& reader, int line, const Token& token) {
  // Stands before the try, since the catch below would replace its message with the general one.
  if (token.Quoted) reader.Fail(line, "expected a number, found a string");
  try {
    std::size_t used = 0;
    // Base 0 lets the prefix choose: 0x1F is 31, 31 is 31, and 010 is octal, so 8. A value too
    // large for 64 bits throws and is reported as not being a number.
    std::int64_t value = std::stoll(token.Text, &used, 0);
    // stoll stops quietly at the first character it cannot use; without this test 12ab would pass
    // as 12.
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
  // Fetches an argument of a piece and insists on its sort, string or bare word, so a missing
  // argument and one of the wrong sort fail alike.
  auto need = [&](std::size_t i, bool quoted) -> const Token& {
    if (i >= tokens.size() || tokens[i].Quoted != quoted)
      reader.Fail(line, quoted ? "expected a string" : "expected a number");
    return tokens[i];
  };
  // The step lies in the branches, as each piece takes a different number of tokens. For example,
  // "x" repeat 3 "ab" moves i by 1 and then by 3, and makes the bytes xababab.
  for (std::size_t i = first; i < tokens.size();) {
    const Token& t = tokens[i];
    Piece piece;
    if (t.Quoted) {
      piece.Kind = Piece::Literal;
      piece.Text = ToBytes(t.Text);
      i += 1;
    } else if (t.Text == "repeat") {
      piece.Kind = Piece::Repeat;
      // To holds the count here, while seq and range use it as the last value, which is included.
      // FixtureBytes relies on the same reading of the fields.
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
      // An optional tail of random. It has to be taken here, or the next turn of the loop would
      // refuse without as an unknown piece.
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

// Bytes from 0x80 up fail whether char is signed or not: they are either negative, and so below
// 0x20, or above 0x7E.
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

std::vector<Key> ParseKeys(const Reader& reader, int line, const std::vector<Token>& tokens,
                           std::size_t first) {
  std::vector<Key> keys;
  for (std::size_t i = first; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.Quoted) {
      // A string becomes one key for each character, so "ab" Enter makes three keys. Control
      // characters are refused even when written as escapes; they have to be named, as in Enter or
      // Ctrl-C.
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
      // The position in the list is cast straight to KeyName, and KeyText uses the enum as an
      // index back into the list. The two orders must therefore stay the same, or one key would be
      // typed and another one reported.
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
  // Rows are read raw, not through NextDirective, because blanks within and after a row's text are
  // part of it and must not split it into tokens.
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
    // Only the carriage return of a CRLF line end goes; trailing blanks of a row written with a
    // bar stay.
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    if (rest[0] == '|') {
      rows.push_back(rest.substr(1));
    } else if (rest[0] == '"') {
      std::size_t at = 0;
      rows.push_back(ParseString(reader, line, rest, at));
    } else if (Trimmed(rest) == "end") {
      // This end closes the block only; the scenario still needs its own. A row that shows the
      // word is written |end, and one that starts with # needs the bar too, since a bare # line is
      // skipped as a comment.
      return rows;
    } else if (rest[0] != '#') {
      reader.Fail(line, "a screen row starts with | or \"");
    }
  }
}

// ------------------------------------------------------------ directives

// One directive's arguments, as its reader takes them, and the way to fail
// at its line.
struct Line {
  // Not const, because the screen directives read their rows through it and move it past the
  // block.
  Reader& Table;
  int At = 0;
  std::string Word;           // the directive, its lead word included
  std::vector<Token> Tokens;  // what follows it

  [[noreturn]] void Fail(const std::string& what) const { Table.Fail(At, what); }
  const Token& Arg(std::size_t i) const {
    if (i >= Tokens.size()) Fail(Word + ": missing argument");
    return Tokens[i];
  }
  const std::string& Text(std::size_t i) const { return Arg(i).Text; }
  // A missing argument answers false instead of failing, so readers can probe for optional words.
  // A quoted one never matches, which keeps a string from being taken for a keyword.
  bool Is(std::size_t i, const char* word) const {
    return i < Tokens.size() && !Tokens[i].Quoted && Tokens[i].Text == word;
  }
  // The leading :: is needed: inside this struct the plain name finds the member and hides the
  // function above.
  std::int64_t Number(std::size_t i) const { return ::Number(Table, At, Arg(i)); }
  int Int(std::size_t i) const { return static_cast<int>(Number(i)); }
};

// Where a directive's record goes: the scenario's own fields, anywhere in
// it; a fixture or another field of the run before the first step; a setup
// of the machine before the first step; a step. Only a setup or a step may
// stand after a platform's name.
enum class Goes { Scenario, Fixture, Setup, Step };

constexpr int Many = -1;

// One form of a directive. Least and Most count what is left after Word and Lead are taken off.
// Kind matters only where Where is Setup or Step; the other entries put 0 there, and the step and
// setup built for them are dropped.
struct Directive {
  const char* Word;
  const char* Lead;  // the word after it that picks this form among its Word's, or nullptr
  const char* Form;  // its arguments, for messages
  int Least, Most;   // how many arguments follow (Most: Many for no bound)
  Goes Where;
  int Kind;  // the Step::Kind or Setup::Kind it makes
  // Reads the arguments into what it sets: the scenario, or the new step or
  // setup, whose kind and line are set already.
  void (*Read)(const Line& line, Scenario& s, Step& step, Setup& setup);
};

using S = Scenario;

// For directives whose kind says everything: ReadScenarios has already set kind, line and
// platform. With modes original it leaves Wanted at its default.
void None(const Line&, S&, Step&, Setup&) {}

// The type is spelled with enum because the struct also has a field called Kind, which hides the
// type's name.
void ReadFixture(const Line& l, S& s, enum Fixture::Kind kind) {
  Fixture f;
  f.Kind = kind;
  f.Name = l.Text(0);
  if (kind == Fixture::File) {
    f.Pieces = ParsePieces(l.Table, l.At, l.Tokens, 1);
  } else if (kind == Fixture::Fifo && l.Is(1, "silent")) {
    if (l.Tokens.size() != 2) l.Fail("fifo NAME silent: expected 2 arguments");
    f.Silent = true;
  } else if (kind == Fixture::Fifo && !l.Is(1, "none")) {
    f.Chunk = static_cast<std::size_t>(l.Number(1));
    if (f.Chunk == 0) l.Fail("fifo chunk must be above 0");
    f.Pieces = ParsePieces(l.Table, l.At, l.Tokens, 2);
  } else if (kind == Fixture::Fifo && l.Tokens.size() != 2) {
    l.Fail("fifo NAME none: expected 2 arguments");
  }
  s.Fixtures.push_back(std::move(f));
}

// Adds one row of text, either a string with its escapes or the rest of the line after the bar.
// The bar is dropped, so text that itself begins with a bar is written with two. NextDirective has
// trimmed the line, so trailing blanks survive only in a string.
void ReadText(const Line& l, std::size_t at, Step& step) {
  if (l.Arg(at).Quoted)
    step.Lines.push_back(l.Text(at));
  else if (l.Text(at)[0] == '|')
    step.Lines.push_back(l.Text(at).substr(1));
  else
    l.Fail(l.Word + ": the text is |text or a string");
}

void ReadStdin(const Line& l, S& s, Scenario::Input input) {
  s.Stdin = input;
  // Only the file and pipe forms can have an argument here, since the count was checked against
  // the table before this call.
  if (!l.Tokens.empty()) s.StdinName = l.Text(0);
}

// Every directive but `scenario` and `end`, which frame them.
const Directive Directives[] = {
    // The scenario's own fields.
    {"only", nullptr, "PLATFORM...", 1, Many, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) {
       for (const Token& t : l.Tokens) {
         if (t.Quoted || !IsPlatform(t.Text)) l.Fail("only names platforms: " + PlatformNames());
         s.Only.push_back(t.Text);
       }
     }},
    {"about", nullptr, "\"text\"", 1, 1, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) { s.About = l.Text(0); }},
    {"known-fault", nullptr, "[PLATFORM] \"text\"", 1, 2, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) {
       // With two arguments the first must be a bare platform name; with one, KnownFaultOn is left
       // as it was. The text is the last argument in both cases.
       if (l.Tokens.size() == 2) {
         if (l.Arg(0).Quoted || !IsPlatform(l.Text(0)))
           l.Fail("known-fault names a platform: " + PlatformNames());
         s.KnownFaultOn = l.Text(0);
       }
       if (!l.Tokens.back().Quoted) l.Fail("known-fault [PLATFORM] \"what is wrong\"");
       s.KnownFault = l.Tokens.back().Text;
     }},
    {"critical-errors", nullptr, "N", 1, 1, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) { s.CriticalErrors = l.Int(0); }},
    {"exit", "signal", "NAME", 1, 1, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) {
       s.ExitSignal = SignalByName(l.Text(0));
       // SignalByName answers 0 for a name it does not know, so a misspelt signal fails while the
       // table is read and not during a run.
       if (s.ExitSignal == 0) l.Fail("unknown signal " + l.Text(0));
     }},
    {"exit", nullptr, "N", 1, 1, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) { s.ExitCode = l.Int(0); }},
    {"ended", "within", "N ms", 2, 2, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) {
       if (!l.Is(1, "ms")) l.Fail("ended within N ms");
       s.EndedWithinMs = l.Int(0);
     }},
    {"bells", nullptr, "N", 1, 1, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) { s.Bells = l.Int(0); }},
    {"stderr", "lines", "N", 1, 1, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) { s.StderrLines = l.Int(0); }},
    {"stderr", "has", "\"text\"", 1, 1, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) { s.StderrHas.push_back(l.Text(0)); }},
    {"model", nullptr, "", 0, 0, Goes::Scenario, 0,
     [](const Line&, S& s, Step&, Setup&) { s.Model = true; }},
    {"listing", nullptr, "NAME D I", 3, 3, Goes::Scenario, 0,
     [](const Line& l, S& s, Step&, Setup&) {
       s.FinalListing = Scenario::Listing{l.Text(0), l.Int(1), l.Int(2)};
     }},

    // The fixtures and the rest of the run, before the first step.
    {"file", nullptr, "NAME PIECE...", 1, Many, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) { ReadFixture(l, s, Fixture::File); }},
    {"dir", nullptr, "NAME", 1, 1, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) { ReadFixture(l, s, Fixture::Directory); }},
    {"fifo", nullptr, "NAME CHUNK PIECE...", 2, Many, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) { ReadFixture(l, s, Fixture::Fifo); }},
    {"unreadable", nullptr, "NAME", 1, 1, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) {
       // Searches the fixtures read so far, so the fixture must be declared above this line. Each
       // one of that name is marked.
       bool found = false;
       for (Fixture& f : s.Fixtures)
         if (f.Name == l.Text(0)) found = f.Unreadable = true;
       if (!found) l.Fail("unreadable names no fixture");
     }},
    {"stdin", "tty", "", 0, 0, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) { ReadStdin(l, s, Scenario::StdinTty); }},
    {"stdin", "file", "NAME", 1, 1, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) { ReadStdin(l, s, Scenario::StdinFile); }},
    {"stdin", "null", "", 0, 0, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) { ReadStdin(l, s, Scenario::StdinNull); }},
    {"stdin", "pipe", "NAME", 1, 1, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) { ReadStdin(l, s, Scenario::StdinPipe); }},
    {"stdin", "closed", "", 0, 0, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) { ReadStdin(l, s, Scenario::StdinClosed); }},
    {"terminal", "none", "", 0, 0, Goes::Fixture, 0,
     [](const Line&, S& s, Step&, Setup&) { s.NoTerminal = true; }},
    {"size", nullptr, "ROWS COLUMNS", 2, 2, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) {
       s.Rows = l.Int(0);
       s.Columns = l.Int(1);
     }},
    {"locale", nullptr, "NAME", 1, 1, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) { s.Locale = l.Text(0); }},
    {"limit", "memory", "BYTES", 1, 1, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) { s.MemoryLimit = l.Number(0); }},
    {"parent", "blocks", "SIGNAL...", 1, Many, Goes::Fixture, 0,
     [](const Line& l, S& s, Step&, Setup&) {
       for (const Token& t : l.Tokens) {
         int number = t.Quoted ? 0 : SignalByName(t.Text);
         if (number == 0) l.Fail("unknown signal " + t.Text);
         s.ParentBlocks.push_back(number);
       }
     }},
    {"parent", "ignores-break", "", 0, 0, Goes::Fixture, 0,
     [](const Line&, S& s, Step&, Setup&) { s.ParentIgnoresBreak = true; }},
    {"parent", "detaches", "", 0, 0, Goes::Fixture, 0,
     [](const Line&, S& s, Step&, Setup&) { s.ParentDetaches = true; }},

    // The machine's setups, before the first step.
    {"mode", nullptr, "N", 1, 1, Goes::Setup, Setup::Mode,
     [](const Line& l, S&, Step&, Setup& u) { u.Value = l.Int(0); }},
    {"fill", nullptr, "ATTR CHAR ROW COLUMN", 4, 4, Goes::Setup, Setup::Fill,
     [](const Line& l, S&, Step&, Setup& u) {
       u.Attribute = l.Int(0);
       u.Value = l.Int(1);
       u.Row = l.Int(2);
       u.Column = l.Int(3);
     }},
    {"heap-file", nullptr, "NAME LINES FREE", 3, 3, Goes::Setup, Setup::HeapFile,
     [](const Line& l, S&, Step&, Setup& u) {
       if (!l.Arg(0).Quoted) l.Fail("heap-file NAME LINES FREE: NAME is a string");
       u.Name = l.Text(0);
       u.Lines = l.Int(1);
       u.Free = l.Int(2);
     }},
    {"block", nullptr, "HEAP", 1, 1, Goes::Setup, Setup::Block,
     [](const Line& l, S&, Step&, Setup& u) { u.Value = l.Int(0); }},
    {"start-sp", nullptr, "SP", 1, 1, Goes::Setup, Setup::StartSp,
     [](const Line& l, S&, Step&, Setup& u) { u.Value = l.Int(0); }},
    {"dos-version", nullptr, "MAJOR.MINOR", 1, 1, Goes::Setup, Setup::DosVersion,
     [](const Line& l, S&, Step&, Setup& u) {
       // Checked by hand because Number would refuse the dot. There must be one dot with digits on
       // both sides; 6.22 gives a Value of 6 and a Minor of 22. The parts are read as decimal, so
       // a leading zero does not mean octal here.
       const std::string& v = l.Text(0);
       std::size_t dot = v.find('.');
       if (dot == std::string::npos || dot == 0 || dot + 1 == v.size() ||
           v.find_first_not_of("0123456789.") != std::string::npos ||
           v.find('.', dot + 1) != std::string::npos)
         l.Fail("dos-version MAJOR.MINOR");
       u.Value = std::stoi(v.substr(0, dot));
       u.Minor = std::stoi(v.substr(dot + 1));
     }},
    {"fail-not-allowed", nullptr, "", 0, 0, Goes::Setup, Setup::FailNotAllowed, None},
    {"ctrl-c-key", nullptr, "", 0, 0, Goes::Setup, Setup::CtrlCKey, None},
    {"console-at-end", nullptr, "", 0, 0, Goes::Setup, Setup::ConsoleAtEnd, None},

    // The actions.
    {"type", "now", "KEY...", 1, Many, Goes::Step, Step::Type,
     [](const Line& l, S&, Step& step, Setup&) {
       step.Now = true;
       step.Keys = ParseKeys(l.Table, l.At, l.Tokens, 0);
     }},
    {"type", nullptr, "KEY...", 1, Many, Goes::Step, Step::Type,
     [](const Line& l, S&, Step& step, Setup&) {
       step.Keys = ParseKeys(l.Table, l.At, l.Tokens, 0);
       // An empty string satisfies the argument count but makes no key.
       if (step.Keys.empty()) l.Fail("type without keys");
     }},
    {"send", nullptr, "\"bytes\"", 1, 1, Goes::Step, Step::Send,
     [](const Line& l, S&, Step& step, Setup&) { step.Sent = ToBytes(l.Text(0)); }},
    {"wait", "idle", "", 0, 0, Goes::Step, Step::WaitIdle, None},
    {"wait", "reading", "", 0, 0, Goes::Step, Step::WaitReading, None},
    {"wait", "busy", "", 0, 0, Goes::Step, Step::WaitBusy, None},
    {"wait", "stalled", "", 0, 0, Goes::Step, Step::WaitStalled, None},
    {"wait", "pause", "", 0, 0, Goes::Step, Step::WaitPause, None},
    {"wait", "output", "N", 1, 1, Goes::Step, Step::WaitOutput,
     [](const Line& l, S&, Step& step, Setup&) { step.Count = l.Number(0); }},
    {"signal", nullptr, "NAME", 1, 1, Goes::Step, Step::Signal,
     [](const Line& l, S&, Step& step, Setup&) {
       step.SignalNumber = SignalByName(l.Text(0));
       if (step.SignalNumber == 0) l.Fail("unknown signal " + l.Text(0));
     }},
    {"shell", nullptr, "\"bytes\"", 1, 1, Goes::Step, Step::Shell,
     [](const Line& l, S&, Step& step, Setup&) { step.Sent = ToBytes(l.Text(0)); }},
    {"stall", nullptr, "", 0, 0, Goes::Step, Step::Stall, None},
    {"hold", "listing", "", 0, 0, Goes::Step, Step::HoldListing, None},
    {"resize", nullptr, "ROWS COLUMNS", 2, 2, Goes::Step, Step::Resize,
     [](const Line& l, S&, Step& step, Setup&) {
       step.Rows = l.Int(0);
       step.Columns = l.Int(1);
     }},

    // The expectations.
    {"screen", "from", "R", 1, 1, Goes::Step, Step::Screen,
     [](const Line& l, S&, Step& step, Setup&) {
       step.FirstRow = l.Int(0);
       // NextDirective has left the reader on the line after this directive, so the rows start
       // there. When ParseRows returns, the reader stands after the block's end, where the next
       // directive is looked for.
       step.Lines = ParseRows(l.Table);
     }},
    {"screen", nullptr, "", 0, 0, Goes::Step, Step::Screen,
     [](const Line& l, S&, Step& step, Setup&) { step.Lines = ParseRows(l.Table); }},
    {"row", nullptr, "R [ends] |text", 2, 3, Goes::Step, Step::Row,
     [](const Line& l, S&, Step& step, Setup&) {
       step.FirstRow = l.Int(0);
       // Overrides the kind ReadScenarios set from the table, which works because the kind is set
       // before this function runs.
       if (l.Is(1, "ends")) step.Kind = Step::RowEnds;
       // The bar takes the rest of its line as one token, so row 3 |a b has two arguments and row
       // 3 ends |a b has three. The text is the last one either way.
       if (l.Tokens.size() != (step.Kind == Step::RowEnds ? 3u : 2u))
         l.Fail("row R |text or row R ends |text");
       ReadText(l, l.Tokens.size() - 1, step);
     }},
    {"nowhere", nullptr, "|text", 1, 1, Goes::Step, Step::Nowhere,
     [](const Line& l, S&, Step& step, Setup&) { ReadText(l, 0, step); }},
    {"cursor", nullptr, "R C", 2, 2, Goes::Step, Step::Cursor,
     [](const Line& l, S&, Step& step, Setup&) {
       // The cursor's position goes in the fields that resize uses for its size: cursor 2 5 sets
       // Rows to 2 and Columns to 5.
       step.Rows = l.Int(0);
       step.Columns = l.Int(1);
     }},
    {"attributes", nullptr, "ATTR", 1, 1, Goes::Step, Step::Attributes,
     [](const Line& l, S&, Step& step, Setup&) { step.Value = l.Int(0); }},
    {"final-mode", nullptr, "N", 1, 1, Goes::Step, Step::VideoMode,
     [](const Line& l, S&, Step& step, Setup&) { step.Value = l.Int(0); }},
    {"stopped", nullptr, "", 0, 0, Goes::Step, Step::Stopped, None},
    {"modes", "raw", "", 0, 0, Goes::Step, Step::Modes,
     [](const Line&, S&, Step& step, Setup&) { step.Wanted = Step::Raw; }},
    {"modes", "line", "", 0, 0, Goes::Step, Step::Modes,
     [](const Line&, S&, Step& step, Setup&) { step.Wanted = Step::LineEditing; }},
    {"modes", "original", "", 0, 0, Goes::Step, Step::Modes, None},
};

std::string FormOf(const Directive& d) {
  std::string form = d.Word;
  if (d.Lead) form += std::string(" ") + d.Lead;
  if (*d.Form) form += std::string(" ") + d.Form;
  return form;
}

// The directive a line's tokens stand for: the form whose lead word comes
// next, else the one of that word without a lead. Takes the words it names
// off the tokens.
const Directive& Find(const Line& line, std::vector<Token>& tokens) {
  // Only remembered, not returned at once, so a form with a lead word wins wherever it stands in
  // the table. For exit signal TERM both words are taken off and TERM is left; exit 3 matches no
  // lead, falls back to the plain form and leaves 3.
  const Directive* plain = nullptr;
  std::vector<std::string> forms;
  for (const Directive& d : Directives) {
    if (tokens[0].Quoted || tokens[0].Text != d.Word) continue;
    forms.push_back(FormOf(d));
    if (d.Lead == nullptr) {
      plain = &d;
    } else if (tokens.size() > 1 && !tokens[1].Quoted && tokens[1].Text == d.Lead) {
      tokens.erase(tokens.begin(), tokens.begin() + 2);
      return d;
    }
  }
  if (forms.empty()) line.Fail("unknown directive: " + (tokens[0].Quoted ? "" : tokens[0].Text));
  // The word exists, but each of its forms needs a lead word and none matched. The message offers
  // them all: modes raw, modes line or modes original.
  if (plain == nullptr) {
    std::string list = forms[0];
    for (std::size_t i = 1; i < forms.size(); ++i)
      list += (i + 1 == forms.size() ? " or " : ", ") + forms[i];
    line.Fail(list);
  }
  tokens.erase(tokens.begin());
  return *plain;
}

}  // namespace

std::vector<Scenario> ReadScenarios(const std::string& path) {
  Reader reader;
  reader.Path = path;
  // Binary mode hands over line ends as they are in the file; Tokenize treats a carriage return as
  // a blank and ParseRows strips it from a row.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read");
  for (std::string text; std::getline(in, text);) reader.Lines.push_back(text);

  std::vector<Scenario> scenarios;
  std::vector<Token> tokens;
  int at = 0;
  // Points into the vector above, which may move its elements when it grows. That is sound because
  // a new scenario is added only after end has set this back to null; allowing scenarios to nest
  // would leave it dangling.
  Scenario* current = nullptr;
  while (NextDirective(reader, tokens, at)) {
    std::string word = tokens[0].Quoted ? "" : tokens[0].Text;
    if (word == "scenario") {
      if (current) reader.Fail(at, "scenario inside scenario (missing end)");
      if (tokens.size() != 2) reader.Fail(at, "scenario NAME");
      scenarios.emplace_back();
      current = &scenarios.back();
      current->Name = tokens[1].Text;
      current->File = path;
      current->Line = at;
      continue;
    }
    if (!current) reader.Fail(at, "directive outside a scenario: " + word);
    if (word == "end") {
      if (tokens.size() != 1) reader.Fail(at, "end: expected 0 arguments");
      current = nullptr;
      continue;
    }
    Scenario& s = *current;
    // A line for one platform: the directive after the name counts there alone.
    std::string on;
    // In dos row 3 |abc, dos is taken off and kept in on, and the rest is read like any other
    // directive.
    if (IsPlatform(word)) {
      on = word;
      tokens.erase(tokens.begin());
      if (tokens.empty() || tokens[0].Quoted) reader.Fail(at, on + ": a directive must follow");
    }
    Line line{reader, at, {}, {}};
    const Directive& d = Find(line, tokens);
    // Set only after Find, which does not need it. It holds the whole form, so messages read like
    // size ROWS COLUMNS: missing argument.
    line.Word = FormOf(d);
    line.Tokens = std::move(tokens);
    if (!on.empty() && (d.Where == Goes::Scenario || d.Where == Goes::Fixture))
      line.Fail(std::string(d.Word) +
                " counts on every platform; only a step or a setup stands after " + on);
    // Expectations are steps too, so even a row line closes the part for fixtures and setups, and
    // so does a step meant for another platform.
    if ((d.Where == Goes::Fixture || d.Where == Goes::Setup) && !s.Steps.empty())
      line.Fail(std::string(d.Word) + " must come before the first step");
    // Signed, so that it compares directly with Least and Most, where Many is -1.
    const int n = static_cast<int>(line.Tokens.size());
    if (n < d.Least) line.Fail(line.Word + ": missing argument");
    if (d.Most != Many && n > d.Most) line.Fail(line.Word + ": too many arguments");
    // Both records are prepared whatever the directive is, so that all readers share one
    // signature. The table's Kind is cast to both enums, but at most one of the records is stored
    // below.
    Step step;
    step.Kind = static_cast<enum Step::Kind>(d.Kind);
    step.Line = at;
    step.On = on;
    Setup setup;
    setup.Kind = static_cast<enum Setup::Kind>(d.Kind);
    setup.Line = at;
    setup.On = on;
    d.Read(line, s, step, setup);
    if (d.Where == Goes::Step) s.Steps.push_back(std::move(step));
    if (d.Where == Goes::Setup) s.Setups.push_back(std::move(setup));
  }
  // Reported at the scenario's first line, as the end of the file says nothing about which one was
  // left open.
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
        // A count of 0 or less adds nothing.
        for (std::int64_t i = 0; i < p.To; ++i) out.insert(out.end(), p.Text.begin(), p.Text.end());
        break;
      case Piece::Seq:
        // Both ends are included: seq 9 11 "L" "," gives L9,L10,L11, and a From above To gives
        // nothing.
        for (std::int64_t i = p.From; i <= p.To; ++i) {
          out.insert(out.end(), p.Text.begin(), p.Text.end());
          std::string digits = std::to_string(i);
          out.insert(out.end(), digits.begin(), digits.end());
          out.insert(out.end(), p.After.begin(), p.After.end());
        }
        break;
      case Piece::Range:
        // The counter is wider than a byte on purpose: a byte would wrap from 255 to 0, and range
        // 0 255 would never end.
        for (std::int64_t b = p.From; b <= p.To; ++b) out.push_back(static_cast<std::uint8_t>(b));
        break;
      case Piece::Random: {
        // From is the seed and To the number of bytes. The generator is written out here so that a
        // seed gives the same bytes on every machine; changing its constants would change each
        // random fixture.
        auto state = static_cast<std::uint32_t>(p.From);
        for (std::int64_t i = 0; i < p.To;) {
          state = state * 1103515245u + 12345u;
          // Takes bits 16 to 23, since the lowest bits of such a generator repeat after a few
          // draws. With seed 1 the state becomes 1103527590, and the first byte is 198.
          auto byte = static_cast<std::uint8_t>((state >> 16) & 0xFF);
          // Leaves i alone, so the fixture still gets its full To bytes.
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

// The reverse of ParseKeys for one key, except that a character comes back bare, without the
// quotes it had in the table.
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
    // A path that does not exist is no directory either, so it goes on the list and ReadScenarios
    // reports that it cannot be read. A file named directly may have any extension.
    if (!std::filesystem::is_directory(path)) {
      files.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    // Only the folder itself is searched, not the folders in it.
    for (const auto& entry : std::filesystem::directory_iterator(path))
      if (entry.path().extension() == ".scn") found.push_back(entry.path().string());
    // Directory order is unspecified, so sorting keeps the order of the scenarios the same from
    // run to run. Each folder is sorted by itself, which keeps the order of the paths given.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  // A name stands for one scenario on every runner.
  std::vector<Scenario> all;
  std::map<std::string, std::string> seen;
  for (const std::string& file : files)
    for (Scenario& s : ReadScenarios(file)) {
      std::string here = s.File + ":" + std::to_string(s.Line);
      // emplace leaves an existing entry alone, so at->second is the place where the name came
      // first. Giving the same table twice, or a folder and a file in it, fails here as well. The
      // name is copied into the map before the scenario is moved away below.
      if (auto [at, added] = seen.emplace(s.Name, here); !added)
        throw std::runtime_error(here + ": scenario " + s.Name + " is already at " + at->second);
      all.push_back(std::move(s));
    }
  return all;
}

// Keeps table order. The pointers lead into the scenario's own Steps, so it must outlive the
// result and its steps must not be added to or moved meanwhile.
std::vector<const Step*> StepsOn(const Scenario& scenario, const std::string& platform) {
  std::vector<const Step*> steps;
  for (const Step& step : scenario.Steps)
    if (CountsOn(step.On, platform)) steps.push_back(&step);
  return steps;
}

// The same rule as for StepsOn holds here: the result points into the scenario's Setups.
std::vector<const Setup*> SetupsOn(const Scenario& scenario, const std::string& platform) {
  std::vector<const Setup*> setups;
  for (const Setup& setup : scenario.Setups)
    if (CountsOn(setup.On, platform)) setups.push_back(&setup);
  return setups;
}

namespace {
// Tables write names without SIG, and the numbers come from the system's header. A signal missing
// here cannot be used in a table.
const std::pair<const char*, int> Signals[] = {
    {"TERM", SIGTERM}, {"HUP", SIGHUP},   {"INT", SIGINT},     {"QUIT", SIGQUIT},
    {"TSTP", SIGTSTP}, {"CONT", SIGCONT}, {"WINCH", SIGWINCH}, {"KILL", SIGKILL},
    {"SEGV", SIGSEGV}, {"ABRT", SIGABRT}, {"ALRM", SIGALRM},
};
}  // namespace

// 0 stands for an unknown name; no signal in the list has that number, so callers can test for it.
int SignalByName(const std::string& name) {
  for (auto& [n, v] : Signals)
    if (name == n) return v;
  return 0;
}

std::string SignalName(int number) {
  for (auto& [n, v] : Signals)
    if (number == v) return n;
  // A run may end by a signal the list does not have; its plain number still makes a usable
  // message.
  return std::to_string(number);
}
