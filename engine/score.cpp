#include "engine/score.h"

#include <algorithm>

CoincidenceScore computeScore(const KernelStats& stats) {
  const int64_t m = stats.min;
  const int64_t M = stats.max;
  const int64_t rest = static_cast<int64_t>(stats.sum) - M - m;
  // An accepted image cannot make the other 254 counts all zero, but a
  // record that never saw a block (or a leftover slot) can: score it 0
  // rather than divide by zero.
  if (rest <= 0) return 0;
  const int64_t a = m * 25600 / rest;
  const int64_t b = M * 25600 / rest;
  // a <= 100 <= b for any complete record; the clamp keeps an inconsistent
  // one inside 0..54 instead of wrapping.
  const int64_t score = (b - 100) * (100 - a) / 4;
  return static_cast<CoincidenceScore>(std::clamp<int64_t>(score, 0, kMaxScore));
}

bool decideCoincidence(EngineState& engine, uint8_t k, CoincidenceScore s, uint8_t threshold) {
  if (k >= kImageSlots) return false;
  engine.score[k] = s;
  if (s < threshold) {
    engine.latched[k] = 0;
    return false;
  }
  // Still the same stretch of high scores: one coincidence per stretch.
  if (engine.latched[k] != 0) return false;
  engine.latched[k] = 1;
  ++engine.coincidenceCount[k];
  return true;
}

void clearScores(EngineState& engine) {
  engine.score.fill(0);
  engine.latched.fill(0);
  engine.coincidenceCount.fill(0);
}
