#include "engine/compare_step.h"

#include <array>

#include "engine/kernels.h"
#include "engine/score.h"
#include "frame/exits.h"
#include "frame/program.h"
#include "library/check_files.h"
#include "library/listing.h"
#include "library/run_events.h"
#include "pc/event_port.h"
#include "ui/compare_screen.h"
#include "ui/screen.h"

namespace {

// Scores and decides patterns 0..count-1 in ascending order, so that of two
// coincidences in one block the lower pattern number is acted on first (and
// alone, when it ends the program). A trace gets the block's every score
// before any of them is acted on.
inline void scorePatterns(Program& p, uint8_t count) {
  EngineState& engine = p.engine;
  const uint8_t threshold = p.settings.threshold;
  std::array<CoincidenceScore, kImageSlots> scores{};
  for (uint8_t k = 0; k < count; ++k) scores[k] = computeScore(engine.kernelStats[k]);
  if (p.pc.eventPort().listeningForScores()) reportBlockScores(p, scores, count);
  for (uint8_t k = 0; k < count; ++k) {
    if (decideCoincidence(engine, k, scores[k], threshold)) onCoincidence(p, k);
  }
}

}  // namespace

void compareStepScalar(Program& p) {
  p.engine.kernel(p.engine);
  scorePatterns(p, 1);
}

void compareStepUpToFive(Program& p) {
  p.engine.kernel(p.engine);
  // The five-pattern kernel also searched the slots past the compared
  // patterns; whatever they hold, their statistics are never scored.
  scorePatterns(p, p.engine.comparedCount);
}

template <uint8_t kPatterns>
void compareStepExactly(Program& p) {
  p.engine.kernel(p.engine);
  scorePatterns(p, kPatterns);
}

template void compareStepExactly<6>(Program&);
template void compareStepExactly<7>(Program&);
template void compareStepExactly<8>(Program&);
template void compareStepExactly<9>(Program&);
template void compareStepExactly<10>(Program&);
template void compareStepExactly<11>(Program&);
template void compareStepExactly<12>(Program&);

CompareStep compareStepFor(uint8_t comparedCount, bool mmxPresent) {
  if (!mmxPresent) return compareStepScalar;
  switch (comparedCount) {
    case 6:
      return compareStepExactly<6>;
    case 7:
      return compareStepExactly<7>;
    case 8:
      return compareStepExactly<8>;
    case 9:
      return compareStepExactly<9>;
    case 10:
      return compareStepExactly<10>;
    case 11:
      return compareStepExactly<11>;
    case 12:
      return compareStepExactly<12>;
    default:
      return compareStepUpToFive;
  }
}

void onCoincidence(Program& p, uint8_t k) {
  writeCountField(p, k, kWhite);
  const PatternNumber n = p.engine.comparedList[k];
  // The check file is written first: the listing line names it.
  CheckFileName checkName{};
  if (p.settings.checkFiles) checkName = writeCheckFile(p, n);
  logCoincidence(p, n, checkName);
  reportCoincidence(p, k, n, p.engine.runBlock, checkName);
  if (p.settings.autoExit) autoExit(p, n);
}
