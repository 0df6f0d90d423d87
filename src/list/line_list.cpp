#include "list/line_list.h"

#include <new>

#include "console/console.h"
#include "platform/Platform.h"

LineList List;

// Obtains storage for a node of the given text length and fills it.
static LineNode* MakeNode(const LineText& text) {
  void* block = MemoryObtain(NodeSize(text.Length));
  if (block == nullptr) FailNotEnoughMemory();
  LineNode* node = new (block) LineNode;
  SetNext(node, nullptr);
  std::uint8_t* bytes = NodeBytes(node);
  bytes[0] = text.Length;
  __builtin_memcpy(bytes + 1, text.Chars, text.Length);
  return node;
}

void StartList() {
  void* block = MemoryObtain(sizeof(LineNode));
  if (block == nullptr) FailNotEnoughMemory();
  List.Anchor = new (block) LineNode;
  SetNext(List.Anchor, nullptr);
  List.Previous = List.Anchor;
  List.Current = nullptr;
}

void AppendLine(const LineText& text) {
  LineNode* node = MakeNode(text);
  SetNext(List.Previous, node);
  List.Previous = node;
}

// A function of its own, where the benchmarks count the listing.
[[gnu::noinline]] void ShowList() {
  ClearScreen();
  for (List.Current = NextNode(List.Anchor); List.Current != nullptr;
       List.Current = NextNode(List.Current)) {
    WriteLine(NodeChars(List.Current), NodeLength(List.Current));
  }
}

// The walk shared by both edits: stops with Current on line n (or none past
// the last line) and Previous on the node before it. The counter test comes
// first. Returns the counter. n is 32 bits only for InsertLastLine, which
// walks past every line however many; every line number named fits in 16.
static std::int32_t WalkTo(std::int32_t n) {
  List.Previous = List.Anchor;
  List.Current = NextNode(List.Anchor);
  std::int32_t counter = 1;
  while (counter < n && List.Current != nullptr) {
    List.Previous = List.Current;
    List.Current = NextNode(List.Current);
    ++counter;
  }
  return counter;
}

void DeleteLine(LineNumber n) {
  std::int32_t counter = WalkTo(n);
  if (List.Current == nullptr || counter != n) return;
  LineNode* gone = List.Current;
  SetNext(List.Previous, NextNode(gone));
  std::size_t size = NodeSize(NodeLength(gone));
  gone->~LineNode();
  MemoryGiveBack(gone, size);
}

// Links a node holding text in at the walk's position for n. The node is the
// text's own copy: nothing the walk does can change text, so no copy of its
// 256 bytes is made before it. One body for both edits, however the
// compiler weighs it: the DOS program must stay small.
[[gnu::noinline]] static void LinkAt(std::int32_t n, const LineText& text) {
  WalkTo(n);
  LineNode* node = MakeNode(text);
  SetNext(List.Previous, node);
  SetNext(node, List.Current);
}

void InsertLine(LineNumber n, const LineText& text) { LinkAt(n, text); }

void InsertLastLine(const LineText& text) { LinkAt(INT32_MAX, text); }
