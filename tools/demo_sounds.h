// Synthesised sounds for the bundled demo and for the end-to-end tests: three
// pattern sounds of three seconds each and the background of a quiet room,
// all at the card's 6144 samples per second. Deterministic, so that a test
// and the demo hear exactly the same thing every time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

namespace demo {

inline constexpr double kRate = 6144.0;
inline constexpr size_t kSoundSamples = 18432;  // three seconds

// A small linear congruential generator: the same noise on every host.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  // Uniform in -1..1.
  double next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
  }

 private:
  uint32_t state_;
};

inline int16_t clip(double v) {
  return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

// A whistle gliding up from 400 to 1,600 Hz.
inline std::vector<double> whistle() {
  std::vector<double> s(kSoundSamples);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(s.size());
    phase += 2 * std::numbers::pi * (400.0 + 1200.0 * t * t) / kRate;
    s[i] = 7000.0 * std::sin(phase) * std::min(1.0, 8 * t) * std::min(1.0, 8 * (1 - t));
  }
  return s;
}

// A two-note door bell, each note struck and dying away.
inline std::vector<double> bell() {
  std::vector<double> s(kSoundSamples);
  for (size_t i = 0; i < s.size(); ++i) {
    const bool second = i >= s.size() / 2;
    const double f = second ? 523.25 : 659.25;
    const double t = static_cast<double>(second ? i - s.size() / 2 : i) / kRate;
    const double w = 2 * std::numbers::pi * f * t;
    s[i] = 9000.0 * std::exp(-1.6 * t) *
           (std::sin(w) + 0.5 * std::sin(2.01 * w) + 0.25 * std::sin(3.02 * w));
  }
  return s;
}

// A low horn with a slow vibrato and odd harmonics only: the wave rises as
// long as it falls, as the slope bits of a usable pattern must.
inline std::vector<double> horn() {
  std::vector<double> s(kSoundSamples);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += 2 * std::numbers::pi * (220.0 + 6.0 * std::sin(2 * std::numbers::pi * 5 * t)) / kRate;
    const double v = std::sin(phase) + 0.3 * std::sin(3 * phase) + 0.2 * std::sin(5 * phase);
    s[i] = 5000.0 * v * std::min(1.0, 20 * t) * std::min(1.0, 20 * (3.0 - t));
  }
  return s;
}

struct DemoSound {
  uint8_t number;
  std::string_view remark;
  std::vector<double> (*make)();
};
inline const DemoSound kSounds[] = {
    {1, "Rising whistle", whistle},
    {2, "Door bell (ding-dong)", bell},
    {3, "Low horn", horn},
};

// Room noise: a 50 Hz hum and soft hiss.
inline std::vector<double> room(size_t samples, uint32_t seed, double level) {
  std::vector<double> s(samples);
  Noise noise(seed);
  double smooth = 0;
  for (size_t i = 0; i < samples; ++i) {
    smooth = 0.7 * smooth + 0.3 * noise.next();
    s[i] = level * (0.6 * smooth + 0.4 * std::sin(2 * std::numbers::pi * 50.0 * i / kRate));
  }
  return s;
}

// A pattern as it would be recorded: the sound over the room's own noise.
inline std::vector<int16_t> patternSamples(const DemoSound& sound) {
  const std::vector<double> s = sound.make();
  const std::vector<double> r = room(s.size(), 1000u + sound.number, 300.0);
  std::vector<int16_t> out(s.size());
  for (size_t i = 0; i < s.size(); ++i) out[i] = clip(s[i] + r[i]);
  return out;
}

// `seconds` of room noise with the given sounds played into it, each at its
// start time in seconds; the noise differs from the patterns' own.
struct Placement {
  uint8_t number;
  double start;
};
inline std::vector<int16_t> recording(double seconds, const std::vector<Placement>& placements) {
  const size_t n = static_cast<size_t>(seconds * kRate);
  std::vector<double> mix = room(n, 7u, 300.0);
  for (const Placement& at : placements) {
    for (const DemoSound& sound : kSounds) {
      if (sound.number != at.number) continue;
      const std::vector<double> s = sound.make();
      const size_t first = static_cast<size_t>(at.start * kRate);
      for (size_t i = 0; i < s.size() && first + i < n; ++i) mix[first + i] += s[i];
    }
  }
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = clip(mix[i]);
  return out;
}

}  // namespace demo
