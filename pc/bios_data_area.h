// The BIOS data area at 0040:0000: the fields that the BIOS services, the
// power-on set-up and the program share, each named once by its address.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr FarPtr biosData(uint16_t offset) {
  return {kBiosDataSegment, offset};
}

inline constexpr FarPtr kBiosMemorySize = biosData(0x13);  // word: KiB of conventional memory

// The keyboard buffer: the head and tail words hold offsets in the segment,
// of 16 word slots from kKeyboardBufferStartOffset up to the end offset.
inline constexpr FarPtr kKeyboardHead = biosData(0x1A);
inline constexpr FarPtr kKeyboardTail = biosData(0x1C);
inline constexpr uint16_t kKeyboardBufferStartOffset = 0x1E;
inline constexpr uint16_t kKeyboardBufferEndOffset = 0x3E;
// Where the BIOS keeps the buffer's bounds (the two offsets above).
inline constexpr FarPtr kKeyboardBufferStartPointer = biosData(0x80);
inline constexpr FarPtr kKeyboardBufferEndPointer = biosData(0x82);

// Video.
inline constexpr FarPtr kBiosVideoMode = biosData(0x49);  // byte
inline constexpr FarPtr kBiosColumns = biosData(0x4A);    // word
inline constexpr FarPtr kBiosPageSize = biosData(0x4C);   // word: bytes
inline constexpr FarPtr kBiosPageStart = biosData(0x4E);  // word
// Eight words, one a page: the cursor's column low, its row high.
constexpr FarPtr biosCursorPosition(uint8_t page) {
  return biosData(static_cast<uint16_t>(0x50 + 2 * (page & 7)));
}
inline constexpr FarPtr kBiosCursorShape = biosData(0x60);   // word
inline constexpr FarPtr kBiosActivePage = biosData(0x62);    // byte
inline constexpr FarPtr kBiosCrtcBase = biosData(0x63);      // word: 0x3D4 in colour modes
inline constexpr FarPtr kBiosModeControl = biosData(0x65);   // byte
inline constexpr FarPtr kBiosRowsMinusOne = biosData(0x84);  // byte
inline constexpr FarPtr kBiosCharHeight = biosData(0x85);    // word: pixel lines per character

// Time: the ticks since midnight, advanced by the timer interrupt, and the
// flag it sets when a day is full.
inline constexpr FarPtr kBiosTickCount = biosData(0x6C);  // dword
inline constexpr FarPtr kBiosMidnightFlag = biosData(0x70);

inline constexpr FarPtr kBiosVdsFlags = biosData(0x7B);
inline constexpr uint8_t kBiosVdsPresent = 0x20;  // Virtual DMA Services

}  // namespace pc
