/*
 * Feeds terminal output to libvterm and reads the resulting screen back as text, cursor position
 * and a count of styled cells. Write and Resize drive the parser, which calls the static callbacks
 * here; each gets the model back from its user pointer and records a bell, an event or a
 * scrollback row. That pointer is the object's own address, so the object must stay where it was
 * built. The queries read cells straight from libvterm, within the size last set.
 */
#include "terminal_model.h"

#include <vterm.h>

#include <cstdio>
#include <cstring>

#include "utf8.h"

namespace {

std::string Printable(const char* bytes, std::size_t count) {
  std::string out;
  // At most 40 input bytes are shown and the rest are dropped without a mark; an escaped byte
  // takes four characters, so the result can reach 160.
  for (std::size_t i = 0; i < count && i < 40; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

TerminalModel* Self(void* user) { return static_cast<TerminalModel*>(user); }

int OnBell(void* user) {
  ++Self(user)->Bells;
  return 1;
}

int OnProperty(VTermProp prop, VTermValue* value, void* user) {
  static const char* const names[] = {"none",  "cursor visible", "cursor blink", "alternate screen",
                                      "title", "icon name",      "reverse",      "cursor shape",
                                      "mouse"};
  // The table is indexed by the property's number, so its order must be that of VTermProp, with
  // slot 0 for no property.
  std::string name = prop < VTERM_N_PROPS ? names[prop] : "property " + std::to_string(prop);
  if (vterm_get_prop_type(prop) == VTERM_VALUETYPE_STRING && value->string)
    name += " \"" + Printable(value->string, std::char_traits<char>::length(value->string)) + "\"";
  Self(user)->Events.push_back("set " + name);
  return 1;
}

int OnControl(unsigned char control, void* user) {
  char text[32];
  std::snprintf(text, sizeof text, "unknown control 0x%02X", control);
  Self(user)->Events.push_back(text);
  return 1;
}

int OnEscape(const char* bytes, std::size_t count, void* user) {
  Self(user)->Events.push_back("unknown escape ESC " + Printable(bytes, count));
  return 1;
}

int OnCsi(const char* leader, const long args[], int argcount, const char* intermed, char command,
          void* user) {
  std::string text = "unknown CSI ";
  if (leader) text += leader;
  for (int i = 0; i < argcount; ++i) {
    if (i) text += ';';
    // CSI_ARG strips the flag bit libvterm keeps in the value. A missing argument is left empty,
    // so that it differs from a typed 0: missing then 5 reads ";5".
    long arg = CSI_ARG(args[i]);
    if (!CSI_ARG_IS_MISSING(args[i])) text += std::to_string(arg);
  }
  if (intermed) text += intermed;
  text += command;
  Self(user)->Events.push_back(text);
  return 1;
}

int OnOsc(const char* command, std::size_t count, void* user) {
  Self(user)->Events.push_back("OSC " + Printable(command, count));
  return 1;
}

int OnDcs(const char* command, std::size_t count, void* user) {
  Self(user)->Events.push_back("DCS " + Printable(command, count));
  return 1;
}

void OnOutput(const char* bytes, std::size_t count, void* user) {
  Self(user)->Events.push_back("reply " + Printable(bytes, count));
}

// The scrollback keeps at most this many rows, fewer than a real terminal's.
constexpr std::size_t ScrollbackRows = 1000;

int OnPushLine(int columns, const VTermScreenCell* cells, void* user) {
  auto& rows = Self(user)->Scrollback;
  // Dropping the oldest row before adding one keeps the size from passing the limit.
  if (rows.size() == ScrollbackRows) rows.pop_front();
  // The cells are copied as raw bytes because libvterm's array is only lent for the call. The
  // string's length also records how wide the row was.
  rows.emplace_back(reinterpret_cast<const char*>(cells),
                    static_cast<std::size_t>(columns) * sizeof(VTermScreenCell));
  return 1;
}

int OnPopLine(int columns, VTermScreenCell* cells, void* user) {
  auto& rows = Self(user)->Scrollback;
  // Returning 0 tells libvterm that there is no row to bring back.
  if (rows.empty()) return 0;
  const std::string& row = rows.back();
  std::size_t kept = row.size() / sizeof(VTermScreenCell);
  // The row may have been saved at another width. An 80-column row restored to 100 columns gets
  // cells 80 to 99 from cell 79; restored to 60, it loses its right end.
  for (int c = 0; c < columns; ++c) {
    if (static_cast<std::size_t>(c) < kept) {
      std::memcpy(&cells[c], row.data() + static_cast<std::size_t>(c) * sizeof(VTermScreenCell),
                  sizeof(VTermScreenCell));
    } else {
      // The screen is wider now: blanks in the colours the row ended with.
      cells[c] = cells[kept - 1];
      // Only the colours and attributes are wanted from the copied cell: its characters are
      // cleared, and its width is set to 1 in case it held a wide character.
      std::memset(cells[c].chars, 0, sizeof cells[c].chars);
      cells[c].width = 1;
    }
  }
  // Last, because row refers into the deque until here.
  rows.pop_back();
  return 1;
}

// The entries are matched by position, so they must keep the order of libvterm's struct. The
// library stores the pointer, so the table has to outlive every terminal.
const VTermScreenCallbacks ScreenCallbacks = {
    nullptr,     // damage
    nullptr,     // moverect
    nullptr,     // movecursor
    OnProperty,  // settermprop
    OnBell,      // bell
    nullptr,     // resize
    OnPushLine,  // sb_pushline
    OnPopLine,   // sb_popline
};

// Sequences that libvterm does not handle itself come here; these entries are also matched by
// position.
const VTermParserCallbacks Fallbacks = {
    nullptr,    // text
    OnControl,  // control
    OnEscape,   // escape
    OnCsi,      // csi
    OnOsc,      // osc
    OnDcs,      // dcs
    nullptr,    // resize
};

}  // namespace

TerminalModel::TerminalModel(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &ScreenCallbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &Fallbacks, this);
  // A switch to the alternate screen must show, so the model has one.
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm 0.1.4 needs a reset before the first write.
  vterm_screen_reset(screen_, 1);
  // The reset sets properties through OnProperty, so the records are emptied to hold only what the
  // program's output does.
  Events.clear();
  Bells = 0;
}

TerminalModel::~TerminalModel() { vterm_free(vt_); }

// libvterm 0.1.4 can show a character cut between two writes as U+FFFD, so
// it is handed whole characters: a cut start waits for the next write.
void TerminalModel::Write(const std::uint8_t* bytes, std::size_t count) {
  std::string text = carry_;
  text.append(reinterpret_cast<const char*>(bytes), count);
  carry_.clear();
  // The last character's start, at most three bytes back.
  std::size_t keep = 0;
  // With E2 82 at the end, 82 is skipped and E2 is found at back 2; it needs 3 bytes, so 2 are
  // kept. With E2 82 AC the start is at back 3, nothing is lacking and nothing is kept.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (c >= 0xC0 && length > back) keep = back;
    break;
  }
  // A keep of 0 starts the substring at the very end, which is allowed and gives an empty carry.
  carry_ = text.substr(text.size() - keep);
  vterm_input_write(vt_, text.data(), text.size() - keep);
  vterm_screen_flush_damage(screen_);
}

void TerminalModel::Resize(int rows, int columns) {
  // RowText and MarkedCells walk the screen by these two, so they must change together with
  // libvterm's size.
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  vterm_screen_flush_damage(screen_);
}

std::string TerminalModel::RowText(int row) const {
  std::string text;
  for (int column = 0; column < columns_;) {
    VTermScreenCell cell{};
    VTermPos pos{row, column};
    vterm_screen_get_cell(screen_, pos, &cell);
    if (cell.chars[0] == 0) {
      text += ' ';
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
        AppendUtf8(text, cell.chars[i]);
    }
    // A wide character spans two columns, and stepping by its width skips the second. The fallback
    // of 1 makes sure the loop moves on.
    column += cell.width > 0 ? cell.width : 1;
  }
  // Trailing blanks are not the row's text.
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void TerminalModel::Cursor(int& row, int& column) const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  row = pos.row;
  column = pos.col;
}

int TerminalModel::MarkedCells() const {
  int marked = 0;
  for (int row = 0; row < rows_; ++row)
    for (int column = 0; column < columns_; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
      const VTermScreenCellAttrs& a = cell.attrs;
      // One difference is enough, and a cell counts once however many it has. Blank cells count
      // too, so a coloured space that RowText drops is still seen here.
      bool plain = !a.bold && !a.underline && !a.italic && !a.blink && !a.reverse && !a.strike &&
                   !a.font && !a.dwl && !a.dhl && VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) &&
                   VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
      if (!plain) ++marked;
    }
  return marked;
}
