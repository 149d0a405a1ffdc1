/*
 * Turns the state of a comparison run into event records and hands them to the machine's event
 * port. Each report function copies what it needs from the library, settings and engine state at
 * the moment of the call, so the caller must have brought the times, scores and compared list up
 * to date first. The start report also clears the refusal that a refused pattern leaves in the
 * library state.
 */
#include "library/run_events.h"

#include <algorithm>
#include <string>

#include "engine/kernels.h"
#include "engine/pattern_image.h"
#include "frame/program.h"
#include "library/check_files.h"
#include "library/pattern_library.h"
#include "pc/event_port.h"

namespace {

std::string text(const TimeStamp& stamp) {
  return std::string(stamp.view());
}

pc::ProgramEvent::Pattern pattern(Program& p, PatternNumber n) {
  return {n, std::string(p.library.patterns.remark(n).view())};
}

// Line-in leaves the switch by break, so a value outside the three cases also ends up as LineIn.
pc::CardInput cardInput(SignalSource source) {
  switch (source) {
    case SignalSource::CD:
      return pc::CardInput::CD;
    case SignalSource::Mic:
      return pc::CardInput::Mic;
    case SignalSource::LineIn:
      break;
  }
  return pc::CardInput::LineIn;
}

}  // namespace

// A run's start and finish go to the port whether anyone listens or not: the
// machine tells by them that a comparison is running.
void reportRunStart(Program& p) {
  pc::ProgramEvent event;
  event.kind = pc::ProgramEvent::Kind::Start;
  event.time = text(p.library.startTime);
  event.input = cardInput(p.settings.source);
  for (uint8_t k = 0; k < p.engine.comparedCount; ++k)
    event.patterns.push_back(pattern(p, p.engine.comparedList[k]));
  event.threshold = p.settings.threshold;
  event.volume = p.settings.volume;
  event.kernel = kernelKindName(p.engine.runKernel);
  event.ignored = ignoredPatterns(p);
  // Slots count from 1, so 0 means no refusal. refusedZeroBits is not reset here and has meaning
  // only while refused is nonzero.
  p.library.refused = 0;
  p.pc.eventPort().report(std::move(event));
}

void reportCoincidence(Program& p, uint8_t k, PatternNumber n, uint32_t block,
                       const CheckFileName& checkName) {
  if (!p.pc.eventPort().listening()) return;
  pc::ProgramEvent event;
  event.kind = pc::ProgramEvent::Kind::Coincidence;
  event.time = text(p.library.currentTime);
  event.pattern = pattern(p, n);
  // Scores are indexed by the place k in the compared list, not by slot number n.
  event.score = p.engine.score[k];
  event.block = block;
  if (p.settings.checkFiles) event.checkFile = checkFilePath(n, checkName).data();
  p.pc.eventPort().report(std::move(event));
}

void reportRefusal(Program& p, PatternNumber n, uint16_t zeroBits) {
  // Stored before the listening test, so the refusal is kept in the library state even when no
  // event is built.
  p.library.refused = n;
  p.library.refusedZeroBits = zeroBits;
  if (!p.pc.eventPort().listening()) return;
  pc::ProgramEvent event;
  event.kind = pc::ProgramEvent::Kind::Refused;
  event.pattern = pattern(p, n);
  // The compared list up to the refusal, for a score trace's header.
  for (uint8_t k = 0; k < p.engine.comparedCount; ++k)
    event.patterns.push_back(pattern(p, p.engine.comparedList[k]));
  event.reason = "not acceptable";
  event.ignored = ignoredPatterns(p);
  event.zeroBits = zeroBits;
  event.minZeroBits = kMinZeroBits;
  event.maxZeroBits = kMaxZeroBits;
  p.pc.eventPort().report(std::move(event));
}

std::vector<uint8_t> ignoredPatterns(const Program& p) {
  const OrderedPatterns& list = p.settings.orderedPatterns;
  // With ignoredCount 0 both ends are equal and the result is empty.
  return {list.ignored.begin(), list.ignored.begin() + list.ignoredCount};
}

void reportRunFinish(Program& p) {
  pc::ProgramEvent event;
  event.kind = pc::ProgramEvent::Kind::Finish;
  event.time = text(p.library.currentTime);
  p.pc.eventPort().report(std::move(event));
}

void reportBlockScores(Program& p, const std::array<CoincidenceScore, kImageSlots>& scores,
                       uint8_t count) {
  pc::BlockScores block;
  block.block = p.engine.runBlock;
  block.count = count;
  // count must not exceed kImageSlots, the size of the source array.
  std::copy_n(scores.begin(), count, block.score.begin());
  p.pc.eventPort().reportScores(block);
}
