// What the DOS platform's own files share.
#pragma once

#include <cstddef>
#include <cstdint>

// Start-up of each part, in the order PlatformStart calls them.
void StartHeap();
void StartScreen();
void StartKeyboard();

// Shows what the core drew that is not shown yet.
void ShowScreen();
// Shows the screen the core drew, then writes straight to video memory
// until the next clear: DOS echoes typed text on the screen.
void HandOverScreen();

// Takes out of the BIOS's keyboard buffer the keys of 0 it puts there for
// Ctrl-Break, so that none is left for whoever reads next.
void DropBreakKeys();

extern "C" {
// Set by the break handlers (int 1Bh and int 23h), cleared when taken.
extern volatile std::uint8_t BreakFlag;
// From start.S and the linker script.
extern std::uint16_t StartStackPointer;
extern std::uint16_t BlockParagraphs;  // the DOS block's size, from the PSP
extern std::uint8_t HeapStart[];
extern std::uint8_t StackReserve[];  // a size: its address is its value
// Hooks 0Ch, 0Dh, 1Bh, 23h, 24h and the PSP's terminate address; puts the
// vectors back (again harmlessly).
void TakeVectors();
void RestoreVectors();
// limits.S: gives the data segments a 4 GiB limit, unless the CPU runs in
// V86 mode; true when it did. From then on int 0Ch and 0Dh raise them
// again whenever someone else has put them back.
bool StartLimits();
}
