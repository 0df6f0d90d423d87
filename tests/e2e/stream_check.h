// Checks the raw bytes the program wrote to its terminal: valid UTF-8, no C0
// byte but BEL, BS, CR, LF and the ESC of the program's own sequences, no
// C1 character, and every escape sequence one of the program's few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class StreamCheck {
 public:
  void Feed(const std::uint8_t* bytes, std::size_t count);
  // The stream has ended: an unfinished character or sequence is a fault.
  void Finish();

  std::vector<std::string> Faults;
  int Bells = 0;
  std::size_t Seen = 0;

 private:
  void Fault(const std::string& what);
  void EndSequence(std::uint8_t final);

  enum { Ground, Escape, Sequence, Utf8 } state_ = Ground;
  std::string sequence_;    // parameters of the sequence being read
  std::uint32_t code_ = 0;  // UTF-8 character being read
  int need_ = 0;            // continuation bytes still to come
  int length_ = 0;          // its total length
};
