/*
 * Turns JSON text into a tree of Json values and writes strings as JSON literals. ReadJson runs a
 * Reader once over the text: Value calls itself for nested items and fields, its helpers all move
 * one shared position, and End then checks that nothing is left. A lookup that finds nothing
 * returns a reference to one shared null value, so lookups can be chained without a check between
 * them.
 */
#include "json.h"

#include <cstdlib>
#include <stdexcept>

#include "utf8.h"

namespace {

const Json Missing;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Json Value() {
    Blanks();
    if (at_ >= text_.size()) Fail("a value");
    char c = text_[at_];
    Json value;
    if (c == '{') {
      value.Kind = Json::Object;
      ++at_;
      // An empty object ends here; past this point a name must follow each comma, so a trailing
      // comma throws.
      if (!Take('}')) {
        do {
          Blanks();
          std::string name = Text();
          Blanks();
          if (!Take(':')) Fail("':'");
          // A repeated name is kept as a second entry, and lookups by name return the first.
          value.Fields.emplace_back(std::move(name), Value());
        } while (Take(','));
        if (!Take('}')) Fail("'}'");
      }
    } else if (c == '[') {
      value.Kind = Json::Array;
      ++at_;
      if (!Take(']')) {
        do value.Items.push_back(Value());
        while (Take(','));
        if (!Take(']')) Fail("']'");
      }
    } else if (c == '"') {
      value.Kind = Json::String;
      value.Text = Text();
    } else if (Word("true") || Word("false")) {
      value.Kind = Json::Bool;
      // Word has already moved at_, but c still holds the first letter, which tells the two words
      // apart.
      value.Truth = c == 't';
    } else if (Word("null")) {
    } else {
      const char* start = text_.data() + at_;
      char* end = nullptr;
      value.Kind = Json::Number;
      value.Value = std::strtod(start, &end);
      if (end == start) Fail("a value");
      at_ += static_cast<std::size_t>(end - start);
    }
    return value;
  }

  void End() {
    Blanks();
    if (at_ != text_.size()) Fail("the end");
  }

 private:
  [[noreturn]] void Fail(const char* wanted) {
    throw std::runtime_error(std::string("JSON: ") + wanted + " wanted at " + std::to_string(at_) +
                             " of " + std::string(text_.substr(0, 200)));
  }

  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }

  // Skips blanks even when it then returns false, so callers need not skip them before a mark.
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // The length is checked once, before the loop reads; the digits come highest first, so "00e9"
  // gives 0xE9.
  unsigned Hex4() {
    if (at_ + 4 > text_.size()) Fail("four hexadecimal digits");
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<unsigned>(c - 'A' + 10);
      else
        Fail("a hexadecimal digit");
    }
    return code;
  }

  std::string Text() {
    if (!Take('"')) Fail("a string");
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) Fail("the string's end");
      char c = text_[at_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) Fail("an escape");
      char e = text_[at_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          unsigned code = Hex4();
          if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            unsigned low = Hex4();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          out += e;
          break;
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

const Json& Json::operator[](std::string_view name) const {
  for (const auto& [field, value] : Fields)
    if (field == name) return value;
  return Missing;
}

const Json& Json::operator[](std::size_t index) const {
  return index < Items.size() ? Items[index] : Missing;
}

// Tells a field that holds null from one that is absent, which operator[] cannot.
bool Json::Has(std::string_view name) const {
  for (const auto& field : Fields)
    if (field.first == name) return true;
  return false;
}

Json ReadJson(std::string_view text) {
  Reader reader(text);
  Json value = reader.Value();
  reader.End();
  return value;
}

std::string JsonText(std::string_view text) {
  static const char Hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters; as unsigned they are copied unchanged.
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += Hex[u >> 4];
      out += Hex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}
