#include "platform/posix/key_decoder.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace {

// '~' in a script stands for a pause with no byte. The decoder as it
// stands takes UTF-8.
std::vector<int> Decode(const std::string& script, const char* codeset = nullptr) {
  KeyDecoder decoder;
  if (codeset != nullptr) StartCharacters(decoder.Characters, codeset);
  std::vector<int> keys;
  for (char c : script) {
    int key =
        c == '~' ? DecodeKeyPause(decoder) : DecodeKeyByte(decoder, static_cast<std::uint8_t>(c));
    if (key != KeyPending) keys.push_back(key);
  }
  if (decoder.Characters.Convert != nullptr)
    iconv_close(static_cast<iconv_t>(decoder.Characters.Convert));
  return keys;
}

constexpr int None = KeyNoCharacter;

struct DecodeCase {
  const char* Name;
  std::string Script;
  std::vector<int> Keys;
};

TEST(KeyDecoderTest, Table) {
  const DecodeCase cases[] = {
      {"printable", "aZ 9", {'a', 'Z', ' ', '9'}},
      {"controls pass", "\r\x01\x13\x04\x06\t", {'\r', 1, 0x13, 4, 6, '\t'}},
      {"delete is backspace", "\x7f\x08", {8, 8}},
      {"lone esc", "\x1b~a", {0x1b, 'a'}},
      {"esc then pause then sequence text", "\x1b~[A", {0x1b, '[', 'A'}},
      {"cursor up", "\x1b[Ax", {None, 'x'}},
      {"ss3 F1", "\x1bOPx", {None, 'x'}},
      {"ctrl-right", "\x1b[1;5Cx", {None, 'x'}},
      {"F5", "\x1b[15~x", {None, 'x'}},
      {"linux console F1", "\x1b[[Ax", {None, 'x'}},
      {"rxvt shift-insert", "\x1b[2$x", {None, 'x'}},
      {"rxvt ctrl-insert", "\x1b[2^x", {None, 'x'}},
      {"alt+key", "\x1bxy", {None, 'y'}},
      {"alt+esc", "\x1b\x1b~", {0x1b}},
      {"alt+cursor", "\x1b\x1b[Ax", {None, 'x'}},
      {"endless csi ends at a pause", "\x1b[" + std::string(500, '1') + "~5", {None, '5'}},
      {"csi broken by enter", "\x1b[12\r", {'\r'}},
      {"csi broken by esc", "\x1b[1\x1b~", {0x1b}},
      {"sgr mouse", "\x1b[<0;10;5Mx", {None, 'x'}},
      {"bracketed paste markers", "\x1b[200~ab\x1b[201~", {None, 'a', 'b', None}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Decode(c.Script), c.Keys);
  }
}

struct CharacterCase {
  const char* Codeset;
  std::string Script;
  std::vector<int> Keys;
};

// A character typed is one key, its code in code page 437, whatever the
// bytes the locale's set gives it; one that code page 437 has not, and bytes
// that are no character, are keys without a character code.
TEST(KeyDecoderTest, CharactersInTheLocalesSet) {
  const CharacterCase cases[] = {
      {"UTF-8", "caf\xc3\xa9", {'c', 'a', 'f', 0x82}},  // e acute
      {"UTF-8", "\xc3\x87\xc2\xa3\xe2\x94\x80\xce\xb1", {0x80, 0x9c, 0xc4, 0xe0}},
      {"UTF-8", "\xc2\xa0", {0xff}},  // no-break space
      {"UTF-8",
       "\xe2\x82\xac"
       "x",
       {None, 'x'}},  // the euro sign: none in 437
      {"UTF-8",
       "\xe2\x98\xba"
       "x",
       {None, 'x'}},  // the smiling face is no Ctrl-A
      {"UTF-8",
       "\xe2\x8c\x82"
       "x",
       {None, 'x'}},  // nor the house a DEL
      {"UTF-8",
       "\xf0\x9f\x98\x80"
       "x",
       {None, 'x'}},                      // beyond 16 bits
      {"UTF-8", "\xc3x", {'x'}},          // broken off by ASCII: dropped
      {"UTF-8", "\xc3\x1b~", {0x1b}},     // or by Esc
      {"UTF-8", "\xc3\xc3\xa9", {0x82}},  // by another lead
      {"UTF-8",
       "\xa9\xff"
       "x",
       {None, None, 'x'}},                                    // no lead, no UTF-8 byte
      {"UTF-8", "\xc0\xa9\xed\xa0\x80", {None, None, None}},  // overlong, surrogate
      {"UTF-8", "\xe2\x94~x", {None, 'x'}},                   // cut by a pause
      {"UTF-8", "\x1b\xc3\xa9x", {None, None, 'x'}},          // Alt and a character
      {"ISO-8859-1", "caf\xe9\xc7\xa3", {'c', 'a', 'f', 0x82, 0x80, 0x9c}},
      {"ISO-8859-1", "\xa4\xd7x", {None, None, 'x'}},      // currency, times: none in 437
      {"KOI8-R", "\x80\xc1", {0xc4, None}},                // a box line; Cyrillic a
      {"ANSI_X3.4-1968", "\xc3\xa9x", {None, None, 'x'}},  // the C locale: ASCII alone
      {"EUC-JP",
       "\xa2\xf2"
       "a\xa1\xde",
       {None, 'a', 0xf1}},  // the angstrom sign; plus-minus
      {"BIG5",
       "\xa4\x40"
       "b",
       {None, 'b'}},  // its second byte is no '@'
      {"no such set", "\xc3\xa9x", {None, None, 'x'}},
  };
  for (const CharacterCase& c : cases) {
    SCOPED_TRACE(std::string(c.Codeset) + " " + c.Script);
    EXPECT_EQ(Decode(c.Script, c.Codeset), c.Keys);
  }
}

}  // namespace
