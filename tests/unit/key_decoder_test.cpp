/*
 * Feeds scripted input bytes to the terminal key decoder and compares the keys that come out. A
 * fresh decoder per script takes the bytes in order, with pauses between them where a lone Esc
 * must be told from the start of a sequence.
 */
#include "platform/posix/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace {

// '~' in a script stands for a pause with no byte.
std::vector<int> Decode(const std::string& script) {
  KeyDecoder decoder;
  std::vector<int> keys;
  for (char c : script) {
    // The cast keeps bytes from 0x80 up positive where char is signed: \xc3 arrives as 0xc3, not
    // -61.
    int key =
        c == '~' ? DecodeKeyPause(decoder) : DecodeKeyByte(decoder, static_cast<std::uint8_t>(c));
    // Pending results are dropped, so the four bytes of "\x1b[Ax" give two keys. A script ending
    // inside a sequence loses it silently, which is why the alt+esc case ends with a pause.
    if (key != KeyPending) keys.push_back(key);
  }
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
      {"high bytes", "\xc3\xa9", {0xc3, 0xa9}},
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

}  // namespace
