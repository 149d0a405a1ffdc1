#include "soundcard/startup_sound.h"

#include <cmath>
#include <numbers>

#include "soundcard/sound_state.h"

namespace {

constexpr double kRate = kSampleRate;

struct Strike {
  double at;         // seconds from the start
  double frequency;  // Hz
  double amplitude;  // of the 8-bit swing around 128
};

// A falling fifth, then the lower tone again an octave down, each with a
// quieter partial a twelfth above, as a small bell rings.
constexpr Strike kStrikes[] = {
    {0.00, 880.0, 44.0},
    {0.45, 587.3, 44.0},
    {1.20, 293.7, 30.0},
};
constexpr double kDecayPerSecond = 2.2;
constexpr double kAttackSeconds = 0.004;  // no click at the strike

}  // namespace

void makeStartupSound(uint8_t* samples) {
  for (uint32_t i = 0; i < kStartupSoundSamples; ++i) {
    const double t = i / kRate;
    double v = 0;
    for (const Strike& s : kStrikes) {
      const double since = t - s.at;
      if (since < 0) continue;
      const double envelope =
          std::exp(-kDecayPerSecond * since) * std::fmin(1.0, since / kAttackSeconds);
      const double phase = 2 * std::numbers::pi * s.frequency * since;
      v += s.amplitude * envelope * (std::sin(phase) + 0.3 * std::sin(3 * phase));
    }
    // The last second fades to silence, so the loop's repeat starts clean.
    const double tail = (kStartupSoundSamples - i) / kRate;
    if (tail < 1.0) v *= tail;
    const long code = std::lround(128.0 + v);
    samples[i] = static_cast<uint8_t>(code < 0 ? 0 : code > 255 ? 255 : code);
  }
}
