// The VGA's 8x16 code page 866 character set for text mode, generated at build
// time from Debian's console fonts (tools/).
#pragma once

#include <array>
#include <cstdint>

namespace pc {
extern const std::array<uint8_t, 256 * 16> kRomFont8x16;
}
