// The mixer settings for input source and volume, and the saved registers
// that the exits put back.
#pragma once

#include <cstdint>

#include "frame/settings.h"

struct Program;

// The switch byte a source sets in the output and input mixers.
uint8_t sourceSwitches(SignalSource source);
// The 5-bit volume in bits 7..3.
inline constexpr uint8_t volumeLevel(uint8_t volume) {
  return static_cast<uint8_t>((volume & 31) * 8);
}

// Resets the mixer and programs source, volumes and gains from the Settings.
void applyMixerSettings(Program& p);
// Registers 0x04..0x46 into savedMixer, and back.
void saveMixer(Program& p);
void restoreMixer(Program& p);
