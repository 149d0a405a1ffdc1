#include "engine/pattern_image.h"

#include "engine/engine_state.h"
#include "engine/slope_bits.h"
#include "frame/program.h"
#include "library/library_files.h"
#include "library/pattern_file.h"
#include "library/pattern_library.h"

bool preparePattern(Program& p, uint8_t n, size_t k) {
  readPatternSamples(p, patternFilePath(n).data());
  int16_t* samples = transferPattern(p);
  // The filter starts from the pattern's own first sample, so that no step
  // from whatever came before rings through its first bits. The encoder is
  // not reset: its first bit compares with the last sample it consumed.
  p.engine.filter.prev2 = samples[0];
  p.engine.filter.prev1 = samples[0];
  lowPassFilter(p.engine.filter, samples, kPatternSamples);
  uint16_t* image = p.engine.slot(k);
  encodeSlopeBits(p.engine.encoder, samples, kImageWords, image + kImageWords - 1);
  const uint16_t zeros = countZeroBits(p.engine.matchTable, image);
  return zeros >= kMinZeroBits && zeros <= kMaxZeroBits;
}
