// Keys as a US keyboard hands them to the BIOS: a 16-bit code with the scan
// code in the high byte and the character in the low byte (0 for a key
// without one). The program reads them, the host and the script make them.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint8_t kScanEsc = 0x01;
inline constexpr uint8_t kScanBackspace = 0x0E;
inline constexpr uint8_t kScanTab = 0x0F;
inline constexpr uint8_t kScanEnter = 0x1C;
inline constexpr uint8_t kScanSpace = 0x39;
inline constexpr uint8_t kScanHome = 0x47;
inline constexpr uint8_t kScanUp = 0x48;
inline constexpr uint8_t kScanPgUp = 0x49;
inline constexpr uint8_t kScanLeft = 0x4B;
inline constexpr uint8_t kScanRight = 0x4D;
inline constexpr uint8_t kScanEnd = 0x4F;
inline constexpr uint8_t kScanDown = 0x50;
inline constexpr uint8_t kScanPgDn = 0x51;
inline constexpr uint8_t kScanIns = 0x52;
inline constexpr uint8_t kScanDel = 0x53;

// F1..F10 lie in one run from 3Bh; F11 and F12 came later, at 85h.
constexpr uint8_t scanOfFunctionKey(int n) {
  return static_cast<uint8_t>(n <= 10 ? 0x3A + n : 0x85 + (n - 11));
}
inline constexpr uint8_t kScanF1 = scanOfFunctionKey(1);
inline constexpr uint8_t kScanF5 = scanOfFunctionKey(5);
inline constexpr uint8_t kScanF9 = scanOfFunctionKey(9);

inline constexpr uint8_t kCharBackspace = 0x08;
inline constexpr uint8_t kCharTab = 0x09;
inline constexpr uint8_t kCharEnter = 0x0D;
inline constexpr uint8_t kCharEsc = 0x1B;

constexpr uint16_t keyCode(uint8_t scan, uint8_t character) {
  return static_cast<uint16_t>(scan << 8 | character);
}
inline constexpr uint16_t kKeyEsc = keyCode(kScanEsc, kCharEsc);
inline constexpr uint16_t kKeyEnter = keyCode(kScanEnter, kCharEnter);
inline constexpr uint16_t kKeyBackspace = keyCode(kScanBackspace, kCharBackspace);
inline constexpr uint16_t kKeyTab = keyCode(kScanTab, kCharTab);
inline constexpr uint16_t kKeySpace = keyCode(kScanSpace, ' ');
inline constexpr uint16_t kKeyUp = keyCode(kScanUp, 0);
inline constexpr uint16_t kKeyDown = keyCode(kScanDown, 0);
inline constexpr uint16_t kKeyLeft = keyCode(kScanLeft, 0);
inline constexpr uint16_t kKeyRight = keyCode(kScanRight, 0);

}  // namespace pc
