// An independent model of what the program shows for a file: the line rules
// of loading, the two edits and the screen rules of a listing. The runner
// compares the real final screen with it where writing the screen out by hand
// is not possible (large or random files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Line = std::vector<std::uint8_t>;

// The lines a text loads as: CR ends a line (with one LF after it), 0x1A or
// the end ends the text, a line keeps its first 255 bytes.
std::vector<Line> ModelLoad(const std::vector<std::uint8_t>& text);

// The two edits as the run makes them from the answers given.
void ModelDelete(std::vector<Line>& lines, long n);
void ModelInsert(std::vector<Line>& lines, long n);

struct ModelScreen {
  std::vector<std::string> Rows;  // UTF-8, trailing blanks dropped
  int CursorRow = 0, CursorColumn = 0;
  int Bells = 0;
};

// The screen after a listing of lines on a cleared screen of rows x columns.
ModelScreen ModelListing(const std::vector<Line>& lines, int rows, int columns);
