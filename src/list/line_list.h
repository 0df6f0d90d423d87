// The line list: the lines of one text file, in file order, as a singly
// linked chain that hangs from a header node, the anchor.
//
// Invariants:
//  - the chain from the anchor always ends in none (nullptr);
//  - every node's storage is exactly the link, one length byte and Length
//    text bytes; the anchor's storage is the link alone;
//  - each node's length byte equals the number of text bytes stored after it;
//  - lines stand in the order in which they were read or inserted.
//
// There is one list a run. It exists only after StartList and is never freed:
// a node's storage goes back only when DeleteLine removes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list/line_text.h"

// The head of every node's storage: the link. The length byte and the text
// follow it in the same block; they are reached through NodeLength and
// NodeChars. Nodes are packed one after another, so a node stands at any
// address: the link is bytes, read and written by NextNode and SetNext.
struct LineNode {
  std::uint8_t Next[sizeof(LineNode*)];
};

// Line numbers count from 1 at the node after the anchor.
using LineNumber = std::int16_t;

struct LineList {
  LineNode* Anchor;
  // While loading, the tail; afterwards the walks' working position.
  LineNode* Previous;
  // The working position of ShowList and of the walks.
  LineNode* Current;
};

// The one list of the run.
extern LineList List;

// The bytes a node of this text length occupies.
constexpr std::size_t NodeSize(std::size_t length) { return sizeof(LineNode) + 1 + length; }

inline std::uint8_t* NodeBytes(LineNode* node) {
  return reinterpret_cast<std::uint8_t*>(node) + sizeof(LineNode);
}
inline const std::uint8_t* NodeBytes(const LineNode* node) {
  return reinterpret_cast<const std::uint8_t*>(node) + sizeof(LineNode);
}
inline LineNode* NextNode(const LineNode* node) {
  LineNode* next;
  __builtin_memcpy(&next, node->Next, sizeof next);
  return next;
}
inline void SetNext(LineNode* node, LineNode* next) {
  __builtin_memcpy(node->Next, &next, sizeof next);
}

inline std::uint8_t NodeLength(const LineNode* node) { return NodeBytes(node)[0]; }
inline const std::uint8_t* NodeChars(const LineNode* node) { return NodeBytes(node) + 1; }

// Makes the anchor, with no lines; the tail is the anchor.
void StartList();

// Adds a node for text after the tail. Used only while loading; no walk.
void AppendLine(const LineText& text);

// Clears the screen and writes every line, each followed by a line end.
void ShowList();

// Removes line n; a number with no line leaves the list as it was.
void DeleteLine(LineNumber n);

// Puts a new line before line n. Numbers below 1 give a new first line,
// numbers past the last line a new last line.
void InsertLine(LineNumber n, const LineText& text);

// Puts a new line after the last one, however long the list.
void InsertLastLine(const LineText& text);
