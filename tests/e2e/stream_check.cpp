/*
 * Checks a byte stream meant for a terminal, accepting well-formed UTF-8, a few control bytes and
 * a short list of escape sequences. Feed runs a state machine whose state lives in the object, so
 * a character or sequence may be split across calls. Problems are collected as text, not thrown,
 * and Finish has to follow the last Feed so that a truncated ending is noticed.
 */
#include "stream_check.h"

#include <cstdio>

namespace {

bool IsDigits(const std::string& text, std::size_t from, std::size_t to) {
  // An empty range is not a number, so ESC [ ;5H is refused.
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

std::string Hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace

// Seen is still the offset of the byte being examined, because Feed advances it after the loop
// body. After eight faults one closing note is added and later ones are dropped, so Faults holds
// at most nine entries.
void StreamCheck::Fault(const std::string& what) {
  if (Faults.size() < 8)
    Faults.push_back("byte " + std::to_string(Seen) + ": " + what);
  else if (Faults.size() == 8)
    Faults.push_back("more faults follow");
}

// The only sequences the program sends: ESC [ H, ESC [ 2 J, ESC [ K and
// ESC [ row ; column H.
void StreamCheck::EndSequence(std::uint8_t final) {
  const std::string& p = sequence_;
  bool ours = false;
  if (final == 'H') {
    std::size_t semicolon = p.find(';');
    // A second semicolon fails too: in 1;2;3 the part after the first one is 2;3, which is not all
    // digits.
    ours = p.empty() || (semicolon != std::string::npos && IsDigits(p, 0, semicolon) &&
                         IsDigits(p, semicolon + 1, p.size()));
  } else if (final == 'J') {
    ours = p == "2";
  } else if (final == 'K') {
    ours = p.empty();
  }
  if (!ours) Fault("foreign sequence ESC [ " + p + static_cast<char>(final));
  state_ = Ground;
}

void StreamCheck::Feed(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, ++Seen) {
    std::uint8_t b = bytes[i];
    switch (state_) {
      case Escape:
        if (b == '[') {
          state_ = Sequence;
          sequence_.clear();
        } else {
          Fault("foreign sequence ESC " + Hex(b));
          state_ = Ground;
        }
        continue;
      case Sequence:
        if ((b >= '0' && b <= '9') || b == ';') {
          if (sequence_.size() < 16) {
            sequence_ += static_cast<char>(b);
            continue;
          }
          Fault("overlong sequence ESC [ " + sequence_);
          state_ = Ground;
        } else if (b >= 0x40 && b <= 0x7E) {
          EndSequence(b);
        } else {
          // Parsing resumes as plain text: ESC [ ?25h gives one fault at the question mark, then
          // 25h passes as ordinary characters.
          Fault("foreign sequence ESC [ " + sequence_ + " then " + Hex(b));
          state_ = Ground;
        }
        continue;
      case Utf8:
        if ((b & 0xC0) != 0x80) {
          Fault("cut UTF-8 character before " + Hex(b));
          state_ = Ground;
          break;  // look at this byte afresh
        }
        code_ = (code_ << 6) | (b & 0x3F);
        if (--need_ > 0) continue;
        state_ = Ground;
        // These need the whole code point: E0 80 80 decodes to 0, below 0x800, F4 90 80 80 to
        // 0x110000, and C2 9B to the control 0x9B.
        if ((length_ == 2 && code_ < 0x80) || (length_ == 3 && code_ < 0x800) ||
            (length_ == 4 && code_ < 0x10000))
          Fault("overlong UTF-8");
        else if (code_ >= 0xD800 && code_ <= 0xDFFF)
          Fault("UTF-8 surrogate");
        else if (code_ > 0x10FFFF)
          Fault("UTF-8 beyond U+10FFFF");
        else if (code_ >= 0x80 && code_ <= 0x9F)
          Fault("C1 control encoded in UTF-8");
        continue;
      case Ground:
        break;
    }
    if (b == 0x1B) {
      state_ = Escape;
    } else if (b == 0x07) {
      ++Bells;
    } else if (b == 0x08 || b == 0x0A || b == 0x0D) {
    } else if (b < 0x20 || b == 0x7F) {
      // Tab ends up here as well.
      Fault("raw control byte " + Hex(b));
    } else if (b < 0x80) {
    } else if (b >= 0xC2 && b <= 0xDF) {
      state_ = Utf8, code_ = b & 0x1F, need_ = 1, length_ = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      state_ = Utf8, code_ = b & 0x0F, need_ = 2, length_ = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      state_ = Utf8, code_ = b & 0x07, need_ = 3, length_ = 4;
    } else {
      // Covers 0x80 to 0xC1 and 0xF5 upwards, so a bare 0x9B is caught here.
      Fault("byte " + Hex(b) + " that no UTF-8 character starts with");
    }
  }
}

void StreamCheck::Finish() {
  if (state_ == Utf8) Fault("output ends inside a UTF-8 character");
  if (state_ == Escape || state_ == Sequence) Fault("output ends inside an escape sequence");
  state_ = Ground;
}
