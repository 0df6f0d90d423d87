// Text-input streams and the line and number rules over them.
#include "console/console_internal.h"
#include "platform/Platform.h"

namespace {

constexpr std::size_t MaxTokenLength = 32;

std::uint8_t EntryBuffer[MaxEntryLength + 2];

// Makes [block, block + count) the stream's unread bytes.
void UseBlock(TextStream& stream, const std::uint8_t* block, std::size_t count) {
  stream.Next = block;
  stream.End = block + count;
  // The mark is rare: one search a block, so a line's search is for CR alone.
  const void* mark = __builtin_memchr(block, EndOfTextMark, count);
  stream.Mark = mark != nullptr ? static_cast<const std::uint8_t*>(mark) : stream.End;
}

// Fetches the next block once the current one is used up; false when the
// stream has none left.
bool Refill(TextStream& stream) {
  if (stream.Ended) return false;
  if (stream.Handle == KeyboardHandle) {
    std::size_t count = ReadEntry(EntryBuffer);
    UseBlock(stream, EntryBuffer, count);
    return true;
  }
  std::size_t count = 0;
  const std::uint8_t* block = FileRead(stream.Handle, &count);
  CheckBreak();
  if (count == 0) {
    stream.Ended = true;
    stream.Next = stream.End = stream.Mark = nullptr;
    return false;
  }
  UseBlock(stream, block, count);
  return true;
}

// True when an unread byte is at stream.Next, fetching the next block if
// need be; false when the stream has none left.
inline bool HasBytes(TextStream& stream) { return stream.Next != stream.End || Refill(stream); }

// The next byte, or the end-of-text mark when none is left; consumes nothing.
std::uint8_t Peek(TextStream& stream) { return HasBytes(stream) ? *stream.Next : EndOfTextMark; }

// The first CR or end-of-text mark in [p, stop), or stop, where p is in the
// stream's block. Files are long and lines are many: the library's own search.
const std::uint8_t* FindLineStop(const TextStream& stream, const std::uint8_t* p,
                                 const std::uint8_t* stop) {
  if (stream.Mark < stop) stop = stream.Mark;
  const void* cr = __builtin_memchr(p, CarriageReturn, static_cast<std::size_t>(stop - p));
  return cr != nullptr ? static_cast<const std::uint8_t*>(cr) : stop;
}

// Passes over every byte through the next CR, then one LF directly after it;
// stops, without consuming it, at the end-of-text mark.
void SkipRestOfLine(TextStream& stream) {
  while (HasBytes(stream)) {
    const std::uint8_t* p = FindLineStop(stream, stream.Next, stream.End);
    stream.Next = p;
    if (p == stream.End) continue;
    if (*p == EndOfTextMark) return;
    ++stream.Next;
    if (Peek(stream) == LineFeed) ++stream.Next;
    return;
  }
}

int HexDigit(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

// An optional sign, then decimal digits below 2^31, or '$' and hexadecimal
// digits of up to 32 bits taken as two's complement. All of the token or fail.
bool Convert(const std::uint8_t* token, std::size_t length, std::int32_t& result) {
  std::size_t i = 0;
  bool negative = false;
  if (i < length && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  bool hex = i < length && token[i] == '$';
  if (hex) ++i;
  if (i == length) return false;
  std::uint32_t value = 0;
  for (; i < length; ++i) {
    if (hex) {
      int digit = HexDigit(token[i]);
      if (digit < 0 || value > 0x0FFFFFFFu) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    } else {
      if (token[i] < '0' || token[i] > '9') return false;
      std::uint32_t digit = token[i] - '0';
      if (value > (0x7FFFFFFFu - digit) / 10) return false;
      value = value * 10 + digit;
    }
  }
  result = static_cast<std::int32_t>(negative ? 0u - value : value);
  return true;
}

}  // namespace

TextStream Keyboard = KeyboardAtStart;

void OpenTextFile(TextStream& stream, const LineText& name) {
  // A longer name would open some other file than the one typed.
  if (name.Length > MaxNameLength) {
    stream = TextStream{-1, nullptr, nullptr, nullptr, true};
    LeaveStatus(Status::OpenFailed);
    return;
  }
  // The file may be the console itself (standard input, or the terminal
  // named), which echoes what is typed at the visible cursor: show it where
  // the text goes on, below the prompt.
  ShowCursorBeforeWait();
  int handle = FileOpen(name.Chars, name.Length);
  stream = TextStream{handle, nullptr, nullptr, nullptr, handle < 0};
  if (handle < 0) LeaveStatus(Status::OpenFailed);
}

void CloseTextFile(TextStream& stream) {
  if (stream.Handle >= 0) FileClose(stream.Handle);
  stream = TextStream{-1, nullptr, nullptr, nullptr, true};
}

bool AtEndOfText(TextStream& stream) { return Peek(stream) == EndOfTextMark; }

void ReadTextLine(TextStream& stream, LineText& line) {
  std::size_t length = 0;
  while (length < MaxTextLength && HasBytes(stream)) {
    const std::uint8_t* p = stream.Next;
    std::size_t room = MaxTextLength - length;
    std::size_t left = static_cast<std::size_t>(stream.End - p);
    const std::uint8_t* stop = FindLineStop(stream, p, p + (left < room ? left : room));
    std::size_t count = static_cast<std::size_t>(stop - p);
    __builtin_memcpy(line.Chars + length, p, count);
    length += count;
    stream.Next = stop;
    if (stop != stream.End) break;
  }
  line.Length = static_cast<std::uint8_t>(length);
  // Most lines end with their whole line end in the block at hand.
  const std::uint8_t* p = stream.Next;
  if (p != stream.End && *p == CarriageReturn && p + 1 != stream.End) {
    stream.Next = p[1] == LineFeed ? p + 2 : p + 1;
    return;
  }
  SkipRestOfLine(stream);
}

std::int32_t ReadNumber(TextStream& stream) {
  for (;;) {
    std::uint8_t byte = Peek(stream);
    if (byte == EndOfTextMark) return 0;
    if (byte > ' ') break;
    ++stream.Next;
  }
  std::uint8_t token[MaxTokenLength];
  std::size_t length = 0;
  while (HasBytes(stream) && *stream.Next > ' ') {
    if (length < MaxTokenLength) token[length++] = *stream.Next;
    ++stream.Next;
  }
  std::int32_t value = 0;
  bool converted = Convert(token, length, value);
  SkipRestOfLine(stream);
  if (converted) return value;
  LeaveStatus(Status::BadNumber);
  return 0;
}
