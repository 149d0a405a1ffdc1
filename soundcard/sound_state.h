// The card's resources and the sound driver's buffers and flags.
#pragma once

#include <cstdint>

struct HardwareConfig {};
struct SoundState {};
