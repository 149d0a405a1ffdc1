// The card's resources and the sound driver's buffers and flags.
#pragma once

#include <cstdint>

struct HardwareConfig {
  uint8_t mousePresent = 0;  // 0xFF when the mouse driver answered its reset
};
struct SoundState {};
