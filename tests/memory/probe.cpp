// Faults a line list could make in its nodes, made through the memory the
// Linux program has, for a checker to catch: checks.sh runs each case under
// AddressSanitizer or valgrind's memcheck and reads the report. A fault the
// checker does not catch runs to its end: "ran to its end", exit code 0.
//   memory_probe CASE
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "list/line_list.h"
#include "platform/Platform.h"

namespace {

// A node of a four-character line: its link, its length byte, the characters.
constexpr std::size_t Node = NodeSize(4);

// Every node obtained stays reachable, as the list keeps its nodes, but
// the one LoseANode drops.
std::uint8_t* volatile Nodes[4 * (MaxTextLength + 1)];
std::size_t NodeCount;

std::uint8_t* Obtain(std::size_t size = Node) {
  auto* node = static_cast<std::uint8_t*>(MemoryObtain(size));
  if (node == nullptr) {
    std::puts("no memory");
    std::exit(2);
  }
  std::memset(node, 0x41, size);
  Nodes[NodeCount++] = node;
  return node;
}

void Poke(std::uint8_t* at) { *static_cast<volatile std::uint8_t*>(at) = 0x5A; }

// Each fault a function of its own, so that the report names it.
[[gnu::noinline]] void WritePastANode() {
  std::uint8_t* node = Obtain();
  Obtain();  // its neighbour, live
  Poke(node + Node);
}

[[gnu::noinline]] void WritePastTheNewestNode() { Poke(Obtain() + Node); }

[[gnu::noinline]] void WriteIntoAGivenBackNode() {
  std::uint8_t* node = Obtain();
  Obtain();
  MemoryGiveBack(node, Node);
  Poke(node);
}

[[gnu::noinline]] void WriteIntoTheGivenBackNewestNode() {
  std::uint8_t* node = Obtain();
  MemoryGiveBack(node, Node);
  Poke(node + Node - 1);
}

void* volatile Held;

[[gnu::noinline]] void ReadANodeNeverWritten() {
  auto* node = static_cast<volatile std::uint8_t*>(MemoryObtain(Node));
  Held = const_cast<std::uint8_t*>(node);
  if (node[sizeof(LineNode)] == 4) std::puts("a length of 4");
}

[[gnu::noinline]] void LoseANode() {
  Held = MemoryObtain(Node);
  Held = nullptr;
}

// Every byte of nodes of every length used, some given back and taken
// again: nothing to report.
[[gnu::noinline]] void UseEveryByte() {
  std::uint8_t* kept[MaxTextLength + 1];
  for (std::size_t length = 0; length <= MaxTextLength; ++length)
    kept[length] = Obtain(NodeSize(length));
  for (std::size_t length = 0; length <= MaxTextLength; length += 2)
    MemoryGiveBack(kept[length], NodeSize(length));
  for (std::size_t length = 0; length <= MaxTextLength; length += 2) {
    kept[length] = Obtain(NodeSize(length));
    Obtain(NodeSize(length / 2));
  }
  for (std::size_t length = 0; length <= MaxTextLength; ++length)
    if (kept[length][NodeSize(length) - 1] != 0x41) std::puts("a node lost its bytes");
}

struct Case {
  const char* Name;
  void (*Run)();
};

const Case Cases[] = {
    {"past-a-node", WritePastANode},
    {"past-the-newest-node", WritePastTheNewestNode},
    {"into-a-given-back-node", WriteIntoAGivenBackNode},
    {"into-the-given-back-newest-node", WriteIntoTheGivenBackNewestNode},
    {"read-a-node-never-written", ReadANodeNeverWritten},
    {"lose-a-node", LoseANode},
    {"use-every-byte", UseEveryByte},
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : Cases) {
    if (argc == 2 && std::strcmp(argv[1], c.Name) == 0) {
      c.Run();
      std::puts("ran to its end");
      return 0;
    }
  }
  std::fputs("usage: memory_probe CASE\n", stderr);
  return 2;
}
