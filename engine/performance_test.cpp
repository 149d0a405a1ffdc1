#include "engine/performance_test.h"

#include "engine/kernels.h"
#include "engine/random.h"
#include "engine/slope_bits.h"
#include "frame/program.h"
#include "soundcard/sound_state.h"
#include "soundcard/timing.h"

namespace {

// What the block handler does to a block at interrupt time during a run: the
// first half of the CaptureBuffer, whatever the last capture left there, is
// filtered (again) and encoded into newestBits.
void encodeBlock(Program& p) {
  EngineState& engine = p.engine;
  int16_t* half = captureBuffer(p);
  lowPassFilter(engine.filter, half, kBlockSamples);
  encodeSlopeBits(engine.encoder, half, kNewestWords, engine.newestBits() + kNewestWords - 1);
}

}  // namespace

void performanceTest(Program& p) {
  EngineState& engine = p.engine;
  auto& table = engine.performanceTable;
  setPreciseTimer(p);
  buildMatchTable(engine.matchTable);
  fillRandom(engine.randomState, engine.window(), kImageWords);
  fillRandom(engine.randomState, engine.slot(1), kImageWords);

  const KernelIsa isa = detectKernelIsa();
  p.sound.lastStamp = takeStamp(p);
  encodeBlock(p);
  if (!p.hw.mmxPresent) {
    scalarKernel(engine);
    table.fill(0);
    table[0] = speedPercent(p);
  } else {
    // One kernel serves one to five patterns, so they share one measurement.
    mmxKernel(5, isa)(engine);
    const uint16_t upToFive = speedPercent(p);
    for (size_t n = 1; n <= 5; ++n) table[n - 1] = upToFive;
    for (uint8_t n = 6; n <= kImageSlots; ++n) {
      p.sound.lastStamp = takeStamp(p);
      encodeBlock(p);
      mmxKernel(n, isa)(engine);
      table[n - 1u] = speedPercent(p);
    }
  }
  setStandardTimer(p);
}
