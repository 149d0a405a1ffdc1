#include "engine/pattern_image.h"

#include "engine/engine_state.h"
#include "engine/slope_bits.h"
#include "frame/program.h"
#include "library/library_files.h"
#include "library/pattern_file.h"
#include "library/pattern_library.h"

uint16_t buildPatternImage(EngineState& engine, int16_t* samples, uint16_t* image) {
  // The filter starts from the pattern's own first sample, so that no step
  // from whatever came before rings through its first bits. The encoder is
  // not reset: its first bit compares with the last sample it consumed.
  engine.filter.prev2 = samples[0];
  engine.filter.prev1 = samples[0];
  lowPassFilter(engine.filter, samples, kPatternSamples);
  encodeSlopeBits(engine.encoder, samples, kImageWords, image + kImageWords - 1);
  return countZeroBits(engine.matchTable, image);
}

bool preparePattern(Program& p, uint8_t n, size_t k) {
  readPatternSamples(p, patternFilePath(n).data());
  return acceptableZeroBits(buildPatternImage(p.engine, transferPattern(p), p.engine.slot(k)));
}
