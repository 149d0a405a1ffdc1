// The sound the start-up loop plays while the report waits for a key.
#pragma once

#include <array>
#include <cstdint>

#include "soundcard/sound_state.h"

// Fills 36,864 unsigned 8-bit samples (6 seconds at 6144 Hz): a two-tone
// chime, each tone a struck bell that fades out, then quiet.
void makeStartupSound(uint8_t* samples);

// Those samples, made at build time (tools/startup_sound.cmake).
extern const std::array<uint8_t, kStartupSoundSamples> kStartupSound;
