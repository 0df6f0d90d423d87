// ReadTextLine and AtEndOfText over arbitrary bytes, read in blocks of
// arbitrary sizes: the lines are those of the line rules over the whole text,
// none longer than 255 bytes, and after the end every read is empty.
//
// Input: two bytes seed the block sizes; the rest is the file.
#include <memory>

#include "console/console.h"
#include "file_input.h"
#include "line_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string& file = ServeFileInput(data, size);
  StartConsole();

  const std::vector<std::string> expected = oracle::Lines(file);
  TextStream stream{};
  OpenTextFile(stream, MakeLineText("file"));
  Check(TakeStatus() == Status::Ok, "the open failed");
  // A block of its own, so ASan sees a write past the 255th byte.
  auto line = std::make_unique<LineText>();
  std::size_t count = 0;
  while (!AtEndOfText(stream)) {
    Check(count < expected.size(), "more lines than the text holds");
    ReadTextLine(stream, *line);
    Check(std::string(reinterpret_cast<const char*>(line->Chars), line->Length) == expected[count],
          "a line differs from the line rules");
    ++count;
  }
  Check(count == expected.size(), "fewer lines than the text holds");
  for (int i = 0; i < 3; ++i) {
    line->Length = 7;
    ReadTextLine(stream, *line);
    Check(line->Length == 0, "a read after the end gave bytes");
    Check(AtEndOfText(stream), "the end of the text did not stay");
  }
  CloseTextFile(stream);
  Check(Machine.OpenFiles == 0, "the file was left open");
  return 0;
}
