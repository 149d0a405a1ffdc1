// The comparison step: what one captured block goes through in the main flow
// (one kernel call, then the score and decision of every compared pattern),
// and the actions taken at a new coincidence.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"  // CompareStep

// The step for one pattern on a processor without MMX (the scalar kernel),
// for one to five patterns with it (the five-pattern kernel, whose lanes past
// the compared patterns are never scored), and for exactly 6..12 patterns.
// The kernel itself is p.engine.kernel, set with the step.
void compareStepScalar(Program& p);
void compareStepUpToFive(Program& p);
template <uint8_t kPatterns>
void compareStepExactly(Program& p);

// The step and its kernel for a run of comparedCount (1..12) patterns.
CompareStep compareStepFor(uint8_t comparedCount, bool mmxPresent);

// Compared pattern k (0..11) has just begun a coincidence: its count field,
// the check file when asked for, the listing line, the auto-exit when asked for.
void onCoincidence(Program& p, uint8_t k);
