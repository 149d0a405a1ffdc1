// The sound the start-up loop plays while the report waits for a key.
#pragma once

#include <cstdint>

// Fills 36,864 unsigned 8-bit samples (6 seconds at 6144 Hz): a two-tone
// chime, each tone a struck bell that fades out, then quiet.
void makeStartupSound(uint8_t* samples);
