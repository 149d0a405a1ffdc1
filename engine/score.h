// The coincidence score of one block and the decision that turns a stretch
// of high scores into one counted coincidence.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

inline constexpr CoincidenceScore kMaxScore = 54;

// 0..54, from the sum, minimum and maximum of one pattern's 256 counts.
CoincidenceScore computeScore(const KernelStats& stats);

// Records score s of compared pattern k (0..11), updates its latch and count,
// and answers whether a new coincidence begins with this block.
bool decideCoincidence(EngineState& engine, uint8_t k, CoincidenceScore s, uint8_t threshold);

// Clears score, latched and coincidenceCount of all twelve patterns (run start).
void clearScores(EngineState& engine);
