// Files: the page's folder (the bundled example and the files the user
// picked or dropped, each under its own name), read only; and text typed as
// the standard input, with the page's own line editing and echo.
#include "platform/code_page_437.h"
#include "platform/web/web_platform.h"

namespace {

constexpr int TypedText = 0;

// The page reads a file a block at a time, straight into this buffer.
constexpr int BlockBytes = 1 << 20;
std::uint8_t Block[BlockBytes];

constexpr int Tab = 0x09;

// One typed line, with room for its line end.
constexpr std::size_t TypedMost = 254;
std::uint8_t Typed[TypedMost + 2];

// Writes the line typed so far again from where it started, at the size
// the page has now; the start moves with its rows.
void TypeAgain(int& startRow, int& startColumn, std::size_t length) {
  startRow -= EchoResize();
  if (startRow < 0) startRow = startColumn = 0;
  for (int row = EchoRow(); row > startRow; --row) EchoTo(row, 0);
  EchoTo(startRow, startColumn);
  Echo(Typed, length);
}

}  // namespace

int FileOpen(const std::uint8_t* name, std::size_t length) {
  if (length == 0) {
    StartEcho();
    return TypedText;
  }
  // The name as text: the page's files are named in Unicode.
  char16_t text[MaxNameLength];
  for (std::size_t i = 0; i < length; ++i) text[i] = TextCharacterOf(name[i]);
  return PageOpen(text, static_cast<int>(length));
}

const std::uint8_t* FileRead(int handle, std::size_t* count) {
  if (handle == TypedText) return ReadTypedText(count);
  int read = PageRead(handle, Block, BlockBytes);
  *count = read > 0 ? static_cast<std::size_t>(read) : 0;
  return Block;
}

void FileClose(int handle) {
  if (handle != TypedText) PageClose(handle);
}

// As a console does: each key echoed as it is typed, Backspace and Esc edit
// the line, Enter hands it over with CR LF; Ctrl-Z is a byte of the text
// (the end-of-text mark), Ctrl-D hands over what is typed with no line end,
// which on an empty line is the end. The break key ends the read at once.
const std::uint8_t* ReadTypedText(std::size_t* count) {
  std::size_t length = 0;
  int startRow = EchoRow();
  int startColumn = EchoColumn();
  *count = 0;
  for (;;) {
    if (SizeChanged()) TypeAgain(startRow, startColumn, length);
    ShowEcho();
    int key = PageKey();
    if (Page.Break) return Typed;
    if (key == PageWake) continue;
    int byte = KeyByte(key);
    if (byte == KeyEnter) {
      Typed[length++] = CarriageReturn;
      Typed[length++] = LineFeed;
      Echo(Typed + length - 2, 2);
      break;
    }
    if (byte == KeyCtrlD) break;
    if (byte == KeyBackspace || byte == KeyEscape) {
      // Backspace takes one character back, Esc the whole line.
      do {
        if (length == 0) break;
        --length;
        EchoBack();
      } while (byte == KeyEscape);
    } else if ((byte >= KeyFirstCharacter || byte == Tab || byte == EndOfTextMark) &&
               length < TypedMost) {
      Typed[length] = static_cast<std::uint8_t>(byte);
      Echo(Typed + length++, 1);
    }
  }
  ShowEcho();
  *count = length;
  return Typed;
}
