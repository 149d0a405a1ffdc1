/*
 * Each word costs one register step, and successive fills continue one sequence.
 */
#include "engine/random.h"

uint16_t nextRandom(uint16_t& randomState) {
  const uint16_t s = randomState;
  // A state of 0 feeds back 0 and never changes.
  const unsigned feedback = ((s >> 1) ^ (s >> 3) ^ (s >> 12)) & 1;
  randomState = static_cast<uint16_t>((s >> 1) | (feedback << 15));
  return randomState;
}

void fillRandom(uint16_t& randomState, uint16_t* first, size_t count) {
  for (size_t i = 0; i < count; ++i) first[i] = nextRandom(randomState);
}
