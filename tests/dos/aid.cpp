// AID.COM: the FreeDOS runner's helper inside the machine. It talks to the
// host through the debug console port, one line per message:
//
//   AID HOOK          stays resident: "W" each time the machine waits for a
//                     key, "L" for each bell
//   AID RUN NAME [OPTION...] PROGRAM
//                     "B NAME", then waits for F10 (the host's go-ahead); sets
//                     up the screen, runs PROGRAM as its child, says
//                     "R exit=N type=T block=P guard=ok|broken|none dos1=C
//                     critical=E keys=K break=F exec=X", and ends with the
//                     child's exit code
//   AID END TEXT      "E TEXT" (the batch's %ERRORLEVEL%), then waits for F10
//   AID QUIT          "Q": every case has run
//
// For a machine that takes no keys from the host (Bochs), keys typed ahead
// and the screen afterwards:
//
//   AID KEYS WORD...  empties the BIOS keyboard buffer and puts each key
//                     word (hex, as the BIOS returns it) into it (int 16h
//                     AH=05h), 15 at most
//   AID SHOW TEXT     "S TEXT P K" (the batch's %ERRORLEVEL%, say, the
//                     paragraphs the program had, free again, and the keys
//                     it left in the BIOS's keyboard buffer), then the text
//                     screen: "V mode columns rows cursor-row cursor-column"
//                     and one "C" line per row, each cell's character and
//                     attribute as four hex digits
//   AID MOVES         stays resident: a BIOS block move (int 15h AH=87h)
//                     before every keyboard call, which leaves 64 KiB
//                     segment limits behind
//
// While it waits for F10, every other key it reads is reported as "K XXXX"
// (what the BIOS returned): a key left behind by the case before.
//
// RUN sets video mode 3 (which clears the screen) unless told another, and
// counts the critical errors DOS reports to the child (critical=). After
// the child: keys= and break= say what it left behind before anyone else
// can look, the words in the BIOS keyboard buffer and the BIOS's break flag
// (0040h:0071h bit 7). Its options:
//
//   /MODE:N        start in video mode N
//   /FILL:A,C,R,K  every cell the character C in attribute A, the cursor at
//                  row R, column K (from 0)
//   /M:N           a block of exactly N paragraphs, with a guard block right
//                  above it up to the end of the child's 64 KiB, whose header
//                  and bytes must stay as they were
//   /S:SP          start it with that SP whatever its block (DOSBox's loader
//                  sets FFFEh; FreeDOS's own puts SP at the block's top), and
//                  with hardware interrupts held back until its first DOS
//                  call: a timer tick before it has moved SP into its block
//                  would push its frame past the block, on the guard
//   /V:MAJOR.MINOR answer its version call (AH=30h) with that version, and
//                  count the calls a DOS 1 would not know (dos1=)
//   /F             make each critical error one where Fail is not allowed,
//                  turning the child's Fail into Abort as DOS then does
//   /E             start it on a console that DOS has marked at the end of
//                  its input (IOCTL set device information without the
//                  "not at end" bit), as FreeDOS leaves one after a read it
//                  took for a Ctrl-Z; put back as it was after the child
#include "guest.h"
#include "platform/dos/bios.h"

extern "C" {
void KeyboardHook();
void MoveHook();
void ConsoleReadHook();
void DosHook();
[[noreturn]] void StayResident(std::uint32_t paragraphs);
std::uint16_t LoadAndStart(const char* path, void* parameters, std::uint32_t sp);
void VideoHook();
extern guest::Vector OldKeyboard, OldConsoleDos, OldVideo, OldDos, OldMoveKeyboard;
extern std::uint8_t MoveTable[48];
extern std::uint16_t FakeVersion, Dos1Unknown, CriticalErrors, ChildBlock;
extern std::uint8_t WrapCritical, Faking;
extern std::uint8_t __bss_end[];
}

namespace {

constexpr std::uint8_t VideoVector = 0x10;
constexpr std::uint8_t KeyboardVector = 0x16;
constexpr std::uint8_t DosVector = 0x21;
constexpr std::uint16_t GoAhead = 0x4400;  // F10
constexpr std::uint16_t EnvironmentRoom = 64;
constexpr std::uint16_t SegmentParagraphs = 0x1000;

void Out(char c) { asm volatile("outb %0, $0xE9" : : "a"(c)); }

void Put(const char* text) {
  while (*text != '\0') Out(*text++);
}

void PutNumber(unsigned value) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) Out(digits[--n]);
}

void PutHex(std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) {
    int digit = (value >> shift) & 0xF;
    Out(static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10));
  }
}

bool Starts(const char* text, const char* word) {
  while (*word != '\0')
    if (*text++ != *word++) return false;
  return true;
}

const char* SkipBlanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

// The keys in the BIOS's keyboard buffer.
std::uint16_t KeysLeft() {
  std::uint16_t head = dos::BiosWord(0x1A), tail = dos::BiosWord(0x1C);
  std::uint16_t start = dos::BiosWord(0x80), end = dos::BiosWord(0x82);
  return static_cast<std::uint16_t>(((tail >= head ? tail - head : (end - start) - (head - tail))) /
                                    2);
}

// Waits for the host's go-ahead; any other key was left in the buffer.
void WaitForGoAhead() {
  for (;;) {
    std::uint16_t key = dos::CallKeyboard(0x0000);
    if (key == GoAhead) return;
    Put("K ");
    PutHex(key);
    Out('\n');
  }
}

// Standard input's device information (IOCTL), or -1 for none.
long DeviceInfo() {
  dos::Registers r{0x4400, 0, 0, 0, false};
  dos::CallDos(r);
  return r.Carry ? -1 : r.Dx;
}

// Sets the low byte of standard input's device information; true when DOS
// then reports exactly it.
bool SetDeviceInfo(std::uint16_t info) {
  dos::Registers r{0x4401, 0, 0, static_cast<std::uint16_t>(info & 0xFF), false};
  dos::CallDos(r);
  if (r.Carry) return false;
  long now = DeviceInfo();
  return now >= 0 && (now & 0xFF) == (info & 0xFF);
}

constexpr std::uint16_t NotAtEnd = 0x40;  // device information: input not at its end

// DOS memory calls that take or give a segment in ES.
bool Allocate(std::uint16_t paragraphs, std::uint16_t& segment) {
  dos::Registers r{0x4800, paragraphs, 0, 0, false};
  dos::CallDos(r);
  segment = r.Carry ? 0 : r.Ax;
  return !r.Carry;
}

std::uint16_t Largest() {
  dos::Registers r{0x4800, 0xFFFF, 0, 0, false};
  dos::CallDos(r);
  return r.Bx;
}

void ResizeOrFree(std::uint16_t function, std::uint16_t segment, std::uint16_t paragraphs) {
  std::uint16_t ax = function, bx = paragraphs;
  asm volatile(
      "pushw %%es\n\t"
      "mov %[segment], %%es\n\t"
      "int $0x21\n\t"
      "popw %%es"
      : "+a"(ax), "+b"(bx)
      : [segment] "r"(segment)
      : "memory", "cc");
}

// The child's block: exactly paragraphs long, with room for its copy of the
// environment below it and the guard right above it. Everything else is
// taken, so that EXEC can use nothing but these two holes.
struct Squeeze {
  std::uint16_t Guard = 0;
  std::uint16_t GuardSize = 0;  // paragraphs
  bool Made = false;
};

// The guard's bytes, a paragraph at a time: each one differs from its
// neighbours, so a shifted copy shows too.
void GuardParagraph(std::uint16_t index, std::uint8_t (&bytes)[16]) {
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(0xA5 ^ (index * 7 + i));
}

Squeeze MakeSqueeze(std::uint16_t paragraphs) {
  Squeeze squeeze;
  std::uint16_t first = 0;
  for (int pieces = 0; pieces < 32; ++pieces) {
    std::uint16_t size = Largest();
    std::uint16_t segment;
    if (size == 0 || !Allocate(size, segment)) break;
    if (pieces == 0) first = segment;
  }
  if (first == 0) return squeeze;
  // The first piece was the largest: it becomes the environment's room, the
  // child's block, the guard and the rest, in this order.
  ResizeOrFree(0x4A00, first, EnvironmentRoom);
  std::uint16_t spacer, block, guard, rest;
  std::uint16_t guardSize =
      paragraphs + 1 < SegmentParagraphs ? SegmentParagraphs - paragraphs - 1 : 1;
  if (!Allocate(1, spacer) || !Allocate(paragraphs, block) || !Allocate(guardSize, guard))
    return squeeze;
  std::uint16_t left = Largest();
  if (left != 0) Allocate(left, rest);
  if (spacer != first + EnvironmentRoom + 1 || block != spacer + 2 ||
      guard != block + paragraphs + 1)
    return squeeze;
  for (std::uint16_t i = 0; i < guardSize; ++i) {
    std::uint8_t bytes[16];
    GuardParagraph(i, bytes);
    guest::WriteFar(static_cast<std::uint16_t>(guard + i), 0, bytes, sizeof bytes);
  }
  ResizeOrFree(0x4900, first, 0);
  ResizeOrFree(0x4900, block, 0);
  squeeze.Guard = guard;
  squeeze.GuardSize = guardSize;
  squeeze.Made = true;
  return squeeze;
}

// The guard's header (owner and size) and every byte as they were made.
bool GuardKept(const Squeeze& squeeze) {
  std::uint8_t header[5];
  guest::CopyFar(static_cast<std::uint16_t>(squeeze.Guard - 1), 0, header, sizeof header);
  std::uint16_t owner = static_cast<std::uint16_t>(header[1] | header[2] << 8);
  std::uint16_t size = static_cast<std::uint16_t>(header[3] | header[4] << 8);
  if ((header[0] != 'M' && header[0] != 'Z') || owner != guest::OwnSegment() ||
      size != squeeze.GuardSize)
    return false;
  for (std::uint16_t i = 0; i < squeeze.GuardSize; ++i) {
    std::uint8_t want[16], got[16];
    GuardParagraph(i, want);
    guest::CopyFar(static_cast<std::uint16_t>(squeeze.Guard + i), 0, got, sizeof got);
    for (int k = 0; k < 16; ++k)
      if (got[k] != want[k]) return false;
  }
  return true;
}

unsigned ReadNumber(const char*& text) {
  unsigned value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<unsigned>(*text++ - '0');
  return value;
}

// Reads "N,N,..." into values; returns how many it read.
int ReadNumbers(const char*& text, unsigned* values, int most) {
  int n = 0;
  while (n < most) {
    values[n++] = ReadNumber(text);
    if (*text != ',') break;
    ++text;
  }
  return n;
}

int Run(const char* arguments) {
  // The case's name first, and the host's go-ahead before anything changes.
  arguments = SkipBlanks(arguments);
  Put("B ");
  while (*arguments != '\0' && *arguments != ' ') Out(*arguments++);
  Out('\n');
  WaitForGoAhead();

  std::uint16_t paragraphs = 0;
  std::uint32_t sp = 0;
  std::uint8_t mode = 3;
  unsigned fill[4];
  bool filled = false;
  bool atEnd = false;
  for (;;) {
    arguments = SkipBlanks(arguments);
    if (Starts(arguments, "/MODE:")) {
      arguments += 6;
      mode = static_cast<std::uint8_t>(ReadNumber(arguments));
    } else if (Starts(arguments, "/FILL:")) {
      arguments += 6;
      filled = ReadNumbers(arguments, fill, 4) == 4;
    } else if (Starts(arguments, "/M:")) {
      arguments += 3;
      paragraphs = static_cast<std::uint16_t>(ReadNumber(arguments));
    } else if (Starts(arguments, "/S:")) {
      arguments += 3;
      sp = ReadNumber(arguments);
    } else if (Starts(arguments, "/V:")) {
      arguments += 3;
      unsigned major = ReadNumber(arguments);
      if (*arguments == '.') ++arguments;
      unsigned minor = ReadNumber(arguments);
      FakeVersion = static_cast<std::uint16_t>(minor << 8 | major);
      Faking = 1;
    } else if (Starts(arguments, "/F")) {
      arguments += 2;
      WrapCritical = 2;
    } else if (Starts(arguments, "/E")) {
      arguments += 2;
      atEnd = true;
    } else {
      break;
    }
  }
  char path[64];
  int n = 0;
  while (arguments[n] != '\0' && arguments[n] != ' ' && n + 1 < static_cast<int>(sizeof path)) {
    path[n] = arguments[n];
    ++n;
  }
  path[n] = '\0';

  guest::SetUpScreen(mode, filled, static_cast<std::uint8_t>(fill[0]),
                     static_cast<std::uint8_t>(fill[1]), static_cast<std::uint8_t>(fill[2]),
                     static_cast<std::uint8_t>(fill[3]));
  Squeeze squeeze;
  if (paragraphs != 0) {
    squeeze = MakeSqueeze(paragraphs);
    if (!squeeze.Made) {
      Put("R squeeze=failed\n");
      return 2;
    }
  }
  long console = atEnd ? DeviceInfo() : -1;
  if (atEnd && (console < 0 || !SetDeviceInfo(static_cast<std::uint16_t>(console & ~NotAtEnd)))) {
    Put("R console-at-end=failed\n");
    return 2;
  }
  if (WrapCritical == 0) WrapCritical = 1;
  OldDos = guest::GetVector(DosVector);
  guest::SetVector(DosVector, {dos::Near(reinterpret_cast<void*>(DosHook)), guest::OwnSegment()});
  std::uint16_t self = guest::OwnSegment();
  static const char emptyTail[] = {0, '\r'};
  // For AX=4B01h DOS fills in the child's start after the usual block.
  static struct {
    guest::ExecParameters Exec;
    std::uint16_t Sp, Ss, Ip, Cs;
  } __attribute__((packed)) parameters;
  parameters = {{0, dos::Near(emptyTail), self, 0x5C, self, 0x6C, self}, 0, 0, 0, 0};
  std::uint16_t exec =
      sp != 0 ? LoadAndStart(path, &parameters, sp) : ExecChild(path, &parameters.Exec);
  guest::SetVector(DosVector, OldDos);
  if (atEnd) SetDeviceInfo(static_cast<std::uint16_t>(console));

  std::uint16_t keys = KeysLeft();
  bool breakFlag = (dos::BiosByte(0x71) & 0x80) != 0;
  std::uint16_t code = 0;
  if ((exec & 0x8000) == 0) code = guest::ChildReturnCode();
  Put("R exit=");
  PutNumber(code & 0xFF);
  Put(" type=");
  PutNumber(code >> 8);
  Put(" block=");
  PutNumber(ChildBlock);
  Put(" guard=");
  Put(!squeeze.Made ? "none" : GuardKept(squeeze) ? "ok" : "broken");
  Put(" dos1=");
  PutNumber(Dos1Unknown);
  Put(" critical=");
  PutNumber(CriticalErrors);
  Put(" keys=");
  PutNumber(keys);
  Put(" break=");
  PutNumber(breakFlag ? 1 : 0);
  Put(" exec=");
  PutNumber((exec & 0x8000) ? exec & 0x7FFF : 0);
  Out('\n');
  return code & 0xFF;
}

[[noreturn]] void Hook() {
  OldKeyboard = guest::GetVector(KeyboardVector);
  OldConsoleDos = guest::GetVector(DosVector);
  OldVideo = guest::GetVector(VideoVector);
  guest::SetVector(KeyboardVector,
                   {dos::Near(reinterpret_cast<void*>(KeyboardHook)), guest::OwnSegment()});
  guest::SetVector(DosVector,
                   {dos::Near(reinterpret_cast<void*>(ConsoleReadHook)), guest::OwnSegment()});
  guest::SetVector(VideoVector,
                   {dos::Near(reinterpret_cast<void*>(VideoHook)), guest::OwnSegment()});
  StayResident((dos::Near(__bss_end) + 15u) / 16u);
}

unsigned ReadHex(const char*& text) {
  unsigned value = 0;
  for (;; ++text) {
    char c = *text;
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return value;
    value = value * 16 + static_cast<unsigned>(digit);
  }
}

int TypeAhead(const char* words) {
  // What the case before left is its own fault (AID SHOW said so): gone.
  while (KeysLeft() != 0) dos::CallKeyboard(0x0000);
  for (words = SkipBlanks(words); *words != '\0'; words = SkipBlanks(words)) {
    std::uint16_t key = static_cast<std::uint16_t>(ReadHex(words));
    std::uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(key) : "memory", "cc");
    if ((ax & 0xFF) != 0) {
      Put("? keys: the buffer is full\n");
      return 2;
    }
  }
  return 0;
}

int ShowScreen(const char* code) {
  Put("S ");
  Put(SkipBlanks(code));
  // The block the program had: what DOS has free again, less nothing but
  // ours, which sits where the program's did.
  std::uint16_t psp = guest::OwnSegment();
  std::uint16_t own = 0;
  guest::CopyFar(static_cast<std::uint16_t>(psp - 1), 3, &own, sizeof own);
  Out(' ');
  PutNumber(static_cast<unsigned>(Largest()) + own + 1);
  Out(' ');
  PutNumber(KeysLeft());
  Out('\n');
  std::uint8_t mode = dos::BiosByte(dos::BiosVideoMode);
  std::uint16_t columns = dos::BiosWord(dos::BiosColumns);
  std::uint16_t rows = static_cast<std::uint16_t>(dos::BiosByte(dos::BiosRowsLessOne) + 1);
  if (rows == 1) rows = 25;
  std::uint16_t page = dos::BiosWord(dos::BiosPageStart);
  std::uint16_t cursor =
      dos::BiosWord(static_cast<std::uint16_t>(0x50 + 2 * dos::BiosByte(dos::BiosActivePage)));
  std::uint16_t segment = mode == 7 ? 0xB000 : 0xB800;
  Put("V ");
  PutNumber(mode);
  Out(' ');
  PutNumber(columns);
  Out(' ');
  PutNumber(rows);
  Out(' ');
  PutNumber(cursor >> 8);
  Out(' ');
  PutNumber(cursor & 0xFF);
  Out('\n');
  for (std::uint16_t row = 0; row < rows; ++row) {
    std::uint16_t cells[132];
    std::uint16_t count = columns < 132 ? columns : 132;
    guest::CopyFar(segment, static_cast<std::uint16_t>(page + row * columns * 2), cells,
                   static_cast<std::uint16_t>(count * 2));
    Out('C');
    for (std::uint16_t i = 0; i < count; ++i) PutHex(cells[i]);
    Out('\n');
  }
  return 0;
}

// The move's source and destination: one word of the table itself, by its
// linear address (24 bits), 64 KiB limit, data, present.
[[noreturn]] void StayMoving() {
  std::uint32_t linear = std::uint32_t{guest::OwnSegment()} * 16 + dos::Near(MoveTable);
  for (int descriptor = 2; descriptor <= 3; ++descriptor) {
    std::uint8_t* d = MoveTable + descriptor * 8;
    d[0] = 0xFF;
    d[1] = 0xFF;
    d[2] = static_cast<std::uint8_t>(linear);
    d[3] = static_cast<std::uint8_t>(linear >> 8);
    d[4] = static_cast<std::uint8_t>(linear >> 16);
    d[5] = 0x93;
  }
  OldMoveKeyboard = guest::GetVector(KeyboardVector);
  guest::SetVector(KeyboardVector,
                   {dos::Near(reinterpret_cast<void*>(MoveHook)), guest::OwnSegment()});
  StayResident((dos::Near(__bss_end) + 15u) / 16u);
}

}  // namespace

int main() {
  char tail[128];
  guest::CommandTail(tail);
  const char* command = SkipBlanks(tail);
  if (Starts(command, "HOOK")) Hook();
  if (Starts(command, "RUN")) return Run(command + 3);
  if (Starts(command, "KEYS")) return TypeAhead(command + 4);
  if (Starts(command, "SHOW")) return ShowScreen(command + 4);
  if (Starts(command, "MOVES")) StayMoving();
  if (Starts(command, "QUIT")) {
    Put("Q\n");
    return 0;
  }
  if (!Starts(command, "END")) {
    Put("? ");
    Put(command);
    Out('\n');
    return 2;
  }
  Put("E ");
  Put(SkipBlanks(command + 3));
  Out('\n');
  WaitForGoAhead();
  return 0;
}
