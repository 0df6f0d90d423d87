// HARNESS.COM: runs LINELIST.COM as a child under a scripted keyboard and
// writes what happened to a dump file (see harness_format.h).
//
//   HARNESS script-file
//
// The script's keys are served through a hook on int 16h, one each time the
// child waits for a key; a snapshot marker keeps the screen and cursor as
// they are at that wait. After the last key the next wait is kept as well and
// answered with Ctrl-Break, so a run that wants more keys ends instead of
// hanging. Ctrl-Break is made as the BIOS makes it: int 1Bh, then a key of 0.
#include "guest.h"
#include "harness_format.h"
#include "platform/dos/bios.h"

using guest::CopyFar;

extern "C" {
void KeyboardHook();
void VideoHook();
extern guest::Vector OldKeyboard;
extern guest::Vector OldVideo;
extern volatile std::uint16_t BellCount;
std::uint32_t ServeKeyboard(std::uint32_t ax, std::uint32_t caller);
}

namespace {

constexpr std::uint16_t VideoVector = 0x10;
constexpr std::uint16_t KeyboardVector = 0x16;
constexpr std::uint16_t TerminateVector = 0x22;  // EXEC sets it to our return
// The BIOS points these at the font of the mode it sets.
constexpr std::uint16_t GraphicsFontVector = 0x1F;
constexpr std::uint16_t FontVector = 0x43;

harness::Script Script;
harness::Snapshot Snapshots[harness::MaxSnapshots + 1];
std::uint8_t SnapshotCount;
int NextEvent;
bool RanOut;
guest::Vector VectorsBefore[256];

const char EmptyTail[] = {0, '\r'};

using guest::VideoSegment;

void TakeSnapshot(std::uint8_t kind) {
  if (SnapshotCount > harness::MaxSnapshots) return;
  harness::Snapshot& shot = Snapshots[SnapshotCount++];
  shot.Kind = kind;
  shot.Mode = dos::BiosByte(dos::BiosVideoMode);
  std::uint8_t page = dos::BiosByte(dos::BiosActivePage);
  std::uint16_t cursor = dos::BiosWord(static_cast<std::uint16_t>(0x50 + page * 2));
  shot.CursorRow = static_cast<std::uint8_t>(cursor >> 8);
  shot.CursorColumn = static_cast<std::uint8_t>(cursor & 0xFF);
  shot.Bells = BellCount;
  CopyFar(VideoSegment(), dos::BiosWord(dos::BiosPageStart), shot.Cells, sizeof shot.Cells);
}

void RaiseBreak() { asm volatile("int $0x1B" : : : "memory"); }

// DOS's own console code (DOSBox's sits in the BIOS segment) reads keys
// itself when standard input is the console; a break does not end its read.
bool FromDos(std::uint16_t caller) { return caller >= 0xA000; }

// After the last key: Ctrl-Break for the program, which then ends; for DOS
// reading the console, Ctrl-Z and Enter, which end the typed text there.
bool EnterNext;
std::uint16_t AutoKey() { return EnterNext ? 0x1C0D : 0x2C1A; }

std::uint16_t AfterLastKey(std::uint16_t caller) {
  if (!RanOut) TakeSnapshot(harness::AtRunOut);
  RanOut = true;
  if (FromDos(caller)) {
    std::uint16_t key = AutoKey();
    EnterNext = !EnterNext;
    return key;
  }
  RaiseBreak();
  return 0;
}

// The next key for a read, or 0 after a Ctrl-Break.
std::uint16_t NextKey(bool enhanced, std::uint16_t caller) {
  for (;;) {
    if (NextEvent >= Script.EventCount) return AfterLastKey(caller);
    std::uint16_t event = Script.Events[NextEvent++];
    switch (event) {
      case harness::EventSnapshot:
        TakeSnapshot(harness::AtMarker);
        continue;
      case harness::EventBreak:
        RaiseBreak();
        return 0;
      case harness::EventBreakNow:
        // Already raised with the key before it.
        continue;
      default:
        break;
    }
    // The break that follows this key at once comes with it.
    if (NextEvent < Script.EventCount && Script.Events[NextEvent] == harness::EventBreakNow)
      RaiseBreak();
    // The old functions know no grey keys: E0h becomes 0.
    if (!enhanced && (event & 0xFF) == 0xE0 && (event >> 8) != 0) event &= 0xFF00;
    return event;
  }
}

}  // namespace

// Called by KeyboardHook with the caller's AX and CS. Returns AX in the low
// half and, for a peek, bit 16 set when a key is there.
std::uint32_t ServeKeyboard(std::uint32_t ax, std::uint32_t caller) {
  std::uint8_t function = static_cast<std::uint8_t>(ax >> 8);
  bool enhanced = function >= 0x10;
  if (function == 0x00 || function == 0x10)
    return NextKey(enhanced, static_cast<std::uint16_t>(caller));
  // A peek sees only a plain key that comes next; a marker or a break waits
  // for a real read, where the child is idle.
  if (NextEvent < Script.EventCount && Script.Events[NextEvent] < harness::EventBreakNow) {
    std::uint16_t event = Script.Events[NextEvent];
    if (!enhanced && (event & 0xFF) == 0xE0 && (event >> 8) != 0) event &= 0xFF00;
    return 0x10000u | event;
  }
  if (NextEvent >= Script.EventCount && FromDos(static_cast<std::uint16_t>(caller)))
    return 0x10000u | AutoKey();
  return 0;
}

namespace {

bool LoadScript(const char* name) {
  dos::Registers r{0x3D00, 0, 0, dos::Near(name), false};
  dos::CallDos(r);
  if (r.Carry) return false;
  std::uint16_t handle = r.Ax;
  r = {0x3F00, handle, sizeof Script, dos::Near(&Script), false};
  dos::CallDos(r);
  bool ok = !r.Carry && r.Ax >= __builtin_offsetof(harness::Script, Events);
  dos::Registers close{0x3E00, handle, 0, 0, false};
  dos::CallDos(close);
  return ok && Script.Magic[0] == 'L' && Script.Magic[3] == '1' &&
         Script.EventCount <= harness::MaxEvents;
}

// Standard input from a file for the child (inherited through EXEC).
// Returns the saved handle of the old standard input, or -1.
int RedirectStdin() {
  if (!(Script.Flags & harness::StdinRedirected)) return -1;
  dos::Registers r{0x3D00, 0, 0, dos::Near(Script.StdinName), false};
  dos::CallDos(r);
  if (r.Carry) return -1;
  std::uint16_t file = r.Ax;
  r = {0x4500, 0, 0, 0, false};
  dos::CallDos(r);
  std::uint16_t saved = r.Ax;
  r = {0x4600, file, 0, 0, false};
  dos::CallDos(r);
  r = {0x3E00, file, 0, 0, false};
  dos::CallDos(r);
  return saved;
}

void RestoreStdin(int saved) {
  if (saved < 0) return;
  dos::Registers r{0x4600, static_cast<std::uint16_t>(saved), 0, 0, false};
  dos::CallDos(r);
  r = {0x3E00, static_cast<std::uint16_t>(saved), 0, 0, false};
  dos::CallDos(r);
}

void WriteDump(const harness::DumpHeader& header) {
  dos::Registers r{0x3C00, 0, 0, dos::Near(Script.DumpName), false};
  dos::CallDos(r);
  if (r.Carry) return;
  std::uint16_t handle = r.Ax;
  r = {0x4000, handle, sizeof header, dos::Near(&header), false};
  dos::CallDos(r);
  r = {0x4000, handle, static_cast<std::uint16_t>(SnapshotCount * sizeof(harness::Snapshot)),
       dos::Near(Snapshots), false};
  dos::CallDos(r);
  r = {0x3E00, handle, 0, 0, false};
  dos::CallDos(r);
}

// The script's name: the first word of the command tail.
void ScriptName(char* name, int room) {
  char tail[128];
  guest::CommandTail(tail);
  int i = 0;
  while (tail[i] == ' ') ++i;
  int n = 0;
  while (tail[i] != '\0' && tail[i] != ' ' && n + 1 < room) name[n++] = tail[i++];
  name[n] = '\0';
}

}  // namespace

int main() {
  char name[80];
  ScriptName(name, sizeof name);
  if (!LoadScript(name)) return 2;

  guest::SetUpScreen((Script.Flags & harness::SetMode) ? Script.Mode : 0x03,
                     (Script.Flags & harness::FillScreen) != 0, Script.FillAttribute,
                     Script.FillCharacter, Script.CursorRow, Script.CursorColumn);
  int savedStdin = RedirectStdin();
  CopyFar(0, 0, VectorsBefore, sizeof VectorsBefore);
  std::uint8_t modeBefore = dos::BiosByte(dos::BiosVideoMode);

  OldKeyboard = guest::GetVector(KeyboardVector);
  OldVideo = guest::GetVector(VideoVector);
  guest::SetVector(KeyboardVector,
                   {dos::Near(reinterpret_cast<void*>(KeyboardHook)), guest::OwnSegment()});
  guest::SetVector(VideoVector,
                   {dos::Near(reinterpret_cast<void*>(VideoHook)), guest::OwnSegment()});

  std::uint16_t self = guest::OwnSegment();
  static guest::ExecParameters parameters;
  parameters = {0, dos::Near(EmptyTail), self, 0x5C, self, 0x6C, self};
  std::uint16_t exec = ExecChild(Script.Child, &parameters);

  guest::SetVector(KeyboardVector, OldKeyboard);
  guest::SetVector(VideoVector, OldVideo);

  harness::DumpHeader header{};
  header.Magic[0] = 'L';
  header.Magic[1] = 'L';
  header.Magic[2] = 'D';
  header.Magic[3] = '1';
  header.ExecError = (exec & 0x8000) ? static_cast<std::uint16_t>(exec & 0x7FFF) : 0;
  if (header.ExecError == 0) {
    std::uint16_t code = guest::ChildReturnCode();
    header.ExitCode = static_cast<std::uint8_t>(code & 0xFF);
    header.ExitType = static_cast<std::uint8_t>(code >> 8);
  }
  // Every vector the child may have changed must be as before, but for ours,
  // the return address that EXEC itself sets and, after a mode switch, the
  // BIOS's font pointers.
  static guest::Vector after[256];
  CopyFar(0, 0, after, sizeof after);
  bool switched = dos::BiosByte(dos::BiosVideoMode) != modeBefore;
  for (int i = 0; i < 256; ++i) {
    if (i == KeyboardVector || i == VideoVector || i == TerminateVector) continue;
    if (switched && (i == GraphicsFontVector || i == FontVector)) continue;
    if (after[i].Offset == VectorsBefore[i].Offset && after[i].Segment == VectorsBefore[i].Segment)
      continue;
    if (header.ChangedVectors < harness::MaxChanged)
      header.Changed[header.ChangedVectors] = static_cast<std::uint8_t>(i);
    ++header.ChangedVectors;
  }
  TakeSnapshot(harness::AtEnd);
  header.SnapshotCount = SnapshotCount;
  RestoreStdin(savedStdin);
  WriteDump(header);
  return 0;
}
