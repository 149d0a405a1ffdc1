// The comparison engine's records.
#pragma once

#include <cstdint>

struct EngineState {};
