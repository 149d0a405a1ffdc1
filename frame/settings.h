// The user's choices for one run of the program: set from the command line,
// changed by the main menu and the comparison run, never saved.
#pragma once

#include <array>
#include <cstdint>

#include "library/pattern_number.h"

enum class SignalSource : uint8_t { LineIn = 0, CD = 1, Mic = 2 };

inline constexpr uint8_t kMaxOrderedPatterns = 12;
// The volume is the mixer's 5-bit input level; the threshold goes up to the
// highest score (kMaxScore, engine/score.h).
inline constexpr uint8_t kMaxVolume = 31;

// The /p list: which patterns to mark at start-up, in the order given.
struct OrderedPatterns {
  uint8_t count = 0;
  std::array<PatternNumber, kMaxOrderedPatterns> numbers{};
  // The numbers past the twelfth, left out; a tail of 127 characters holds
  // 64 of them at most.
  uint8_t ignoredCount = 0;
  std::array<PatternNumber, 64> ignored{};
  const PatternNumber* begin() const { return numbers.data(); }
  const PatternNumber* end() const { return numbers.data() + count; }
};

struct Settings {
  SignalSource source = SignalSource::LineIn;
  uint8_t volume = 22;     // 0..kMaxVolume
  uint8_t threshold = 31;  // 0..kMaxScore
  uint8_t checkFiles = 0;  // flags: 0 or 1
  uint8_t autoExit = 0;
  uint8_t immediate = 0;
  uint8_t scrolling = 1;
  OrderedPatterns orderedPatterns;
};
