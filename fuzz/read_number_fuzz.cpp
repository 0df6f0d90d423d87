// ReadNumber over arbitrary bytes, read in blocks of arbitrary sizes, number
// after number to the end of the text: each value and failure status is the
// one the number rules give, and the stream goes on where they say.
//
// Input: two bytes seed the block sizes; the rest is the file.
#include "console/console.h"
#include "file_input.h"
#include "line_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string& file = ServeFileInput(data, size);
  StartConsole();

  const std::size_t end = oracle::TextEnd(file);
  TextStream stream{};
  OpenTextFile(stream, MakeLineText("file"));
  Check(TakeStatus() == Status::Ok, "the open failed");
  std::size_t at = 0;
  for (;;) {
    oracle::Number expected = oracle::ReadNumberAt(file, at);
    std::int32_t value = ReadNumber(stream);
    Status status = TakeStatus();
    Check(value == expected.Value, "a value differs from the number rules");
    Check((status == Status::BadNumber) == expected.Fails,
          "a status differs from the number rules");
    Check(!expected.Fails || value == 0, "a failed number is not 0");
    Check(expected.Next > at || expected.Next == end, "the oracle stood still");
    at = expected.Next;
    Check(AtEndOfText(stream) == (at == end), "the stream went on elsewhere");
    if (at == end) break;
  }
  Check(ReadNumber(stream) == 0 && TakeStatus() == Status::Ok, "a number after the end");
  CloseTextFile(stream);
  return 0;
}
