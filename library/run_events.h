// A run's facts as the listing records them, handed to the machine's event
// port as well: the run's start, every coincidence, a refused pattern and the
// run's finish; and every block's scores for a trace. A coincidence or a refusal is not built while
// nobody listens.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/engine_state.h"
#include "library/library_state.h"
#include "library/listing.h"

struct Program;

// After the run's "Start at" record: the compared patterns, their remarks,
// the threshold, the volume and the input.
void reportRunStart(Program& p);
// Compared pattern k (pattern n) coincides in the run's block `block`;
// checkName is the check file written, when check files are on.
void reportCoincidence(Program& p, uint8_t k, PatternNumber n, uint32_t block,
                       const CheckFileName& checkName);
// Pattern n is not acceptable: its image has `zeroBits` zero slope bits.
void reportRefusal(Program& p, PatternNumber n, uint16_t zeroBits);
// The scores of the run's current block, compared patterns 0..count-1, before
// any of them is acted on; only while someone wants them
// (p.pc.eventPort().listeningForScores()).
void reportBlockScores(Program& p, const std::array<CoincidenceScore, kImageSlots>& scores,
                       uint8_t count);
// The /p numbers past the twelfth, which were left out, for the events.
std::vector<uint8_t> ignoredPatterns(const Program& p);
// After the run's "Finish at" record.
void reportRunFinish(Program& p);
