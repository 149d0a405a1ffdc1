// The VGA's ports and register indices and its display memory, as the screens
// drive them: one name for each number, whichever screen uses it.
#pragma once

#include <cstdint>

inline constexpr uint16_t kGraphicsIndex = 0x3CE;
inline constexpr uint16_t kGraphicsData = 0x3CF;
inline constexpr uint8_t kGcSetReset = 0;
inline constexpr uint8_t kGcEnableSetReset = 1;
inline constexpr uint8_t kGcReadMapSelect = 4;
inline constexpr uint8_t kGcMode = 5;
inline constexpr uint8_t kGcBitMask = 8;

inline constexpr uint16_t kSequencerIndex = 0x3C4;
inline constexpr uint16_t kSequencerData = 0x3C5;
inline constexpr uint8_t kSeqMapMask = 2;

inline constexpr uint16_t kAttributePort = 0x3C0;
inline constexpr uint8_t kAcModeControl = 0x10;
inline constexpr uint8_t kAcPelPanning = 0x13;
// The palette-enable bit of the attribute index: with it clear the display is blank.
inline constexpr uint8_t kAcPaletteEnable = 0x20;

inline constexpr uint8_t kCrtcOverflow = 0x07;
inline constexpr uint8_t kCrtcMaxScanLine = 0x09;
inline constexpr uint8_t kCrtcStartHigh = 0x0C;
inline constexpr uint8_t kCrtcStartLow = 0x0D;
inline constexpr uint8_t kCrtcLineCompare = 0x18;
// Input status 1: the vertical retrace bit.
inline constexpr uint8_t kVerticalRetrace = 0x08;

inline constexpr uint16_t kDisplaySegment = 0xA000;
