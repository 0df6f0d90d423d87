// A real terminal model (libvterm) that the program's output is fed into:
// its cells and cursor, and a record of everything besides them that the
// output did to the terminal (bells, properties, strings, replies). Rows that
// scroll off the top go into a scrollback, which a resize draws on as real
// terminals do: a taller screen pulls rows back down from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

class TerminalModel {
 public:
  TerminalModel(int rows, int columns);
  ~TerminalModel();
  TerminalModel(const TerminalModel&) = delete;
  TerminalModel& operator=(const TerminalModel&) = delete;

  void Write(const std::uint8_t* bytes, std::size_t count);
  void Resize(int rows, int columns);

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // One row as UTF-8, trailing blanks dropped; row counts from 0.
  std::string RowText(int row) const;
  // Cursor, from 0.
  void Cursor(int& row, int& column) const;
  // Cells whose attributes or colours are not the defaults.
  int MarkedCells() const;

  int Bells = 0;
  // Anything the output did besides cells, cursor and bell: a property set
  // (title, icon name, alternate screen, mouse, cursor shape...), an OSC,
  // DCS or other sequence the terminal did not know, a reply to the host.
  std::vector<std::string> Events;

  // The scrollback, oldest row first, each row its cells' bytes; bounded.
  std::deque<std::string> Scrollback;

 private:
  // The start of a UTF-8 character cut off at the end of the last write.
  std::string carry_;
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_, columns_;
};
