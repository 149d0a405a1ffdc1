// The number of a pattern slot, shared by every folder that names a slot.
#pragma once

#include <cstdint>

using PatternNumber = uint8_t;  // slot 1..255
