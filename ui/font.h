// The 8x10 code page 866 character set that turns the 640x480 graphics screen
// into 80 columns by 48 rows. Generated at build time from Debian's console
// fonts (tools/fontgen.cpp); handed to the video BIOS by setGraphicsScreen.
#pragma once

#include <array>
#include <cstdint>

namespace ui {
// 256 glyphs of 10 rows each, row 0 first, bit 7 the leftmost pixel.
extern const std::array<uint8_t, 256 * 10> kFont8x10;
}  // namespace ui
