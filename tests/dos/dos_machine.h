// What both DOS runners share about LINELIST.COM and a PC: what the machine
// can do, how the program must end, the BIOS's key words, and files sized to
// its heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "scenario.h"
#include "verdict.h"

// A PC running LINELIST.COM, as the table sees it, for platform (dosbox or
// freedos).
RunnerMachine DosMachine(const std::string& platform);

// A failure unless the program ended through its own exit: termination type
// 0 (int 21h AH=4Dh), or 2, an abort, where abortAllowed.
void ExpectOwnExit(const std::string& type, bool abortAllowed, Failures& failures);

// The key as the BIOS returns it: scan code << 8 | character. Grey keys as
// the enhanced functions give them (E0h in the low byte). The table's
// Ctrl-C, the break key, is Ctrl-Break on DOS: IsBreak.
std::uint16_t BiosKey(const Key& key);
bool IsBreak(const Key& key);

// The heap's size in LINELIST.COM as linked, from its linker map.
std::size_t HeapCapacity(const std::string& map);

// The bytes of a heap-file setup: Lines lines whose nodes leave exactly Free
// bytes of a heap of capacity after loading. Line 2 holds 48 bytes (its
// node: 53, as the inserted line's) and the last line 20 (its node: 25).
Bytes HeapFileBytes(const Setup& setup, std::size_t capacity);

// Runs a tool (mtools, for the disk images) to its end; an exception names
// it and what it said when it fails.
void RunTool(const std::vector<std::string>& argv);

// The scenario's fixtures on platform, each heap-file setup's file among
// them.
std::vector<Fixture> FixturesOn(const Scenario& s, const std::string& platform,
                                std::size_t capacity);
