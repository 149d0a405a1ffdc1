#include "engine/performance_test.h"

#include <array>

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

KernelKind chooseRunKernel(Program& p, uint8_t n, bool timerPrecise) {
  EngineState& engine = p.engine;
  const bool mmx = p.hw.mmxPresent != 0;
  const KernelKind forced = kernelNamed(p.pc.config().kernel);
  const bool measures = choiceMeasures(engine, n, mmx, forced);
  if (measures && !timerPrecise) setPreciseTimer(p);
  // A block's time in timer clocks, between two stamps (the timer is in its
  // precise mode, so the difference counts clocks, across ticks too).
  const KernelKind kind =
      chooseKernel(engine, n, mmx, forced, [&p](EngineState& copy, Kernel kernel) {
        const uint32_t start = takeStamp(p);
        kernel(copy);
        return uint64_t{takeStamp(p) - start};
      });
  if (measures && !timerPrecise) setStandardTimer(p);
  return kind;
}

void performanceTest(Program& p) {
  EngineState& engine = p.engine;
  auto& table = engine.performanceTable;
  setPreciseTimer(p);
  buildMatchTable(engine.matchTable);
  fillRandom(engine.randomState, engine.window(), kImageWords);
  fillRandom(engine.randomState, engine.slot(1), kImageWords);

  if (!p.hw.mmxPresent) {
    p.sound.lastStamp = takeStamp(p);
    encodeBlock(p);
    scalarKernel(engine);
    table.fill(0);
    table[0] = speedPercent(p);
  } else {
    // The kernel a run of n patterns would use, chosen first (on copies, so
    // nothing here changes). A kernel that serves several counts (the five
    // slot one serves one to five) is measured once for all of them. The FFT
    // kernel's delay line is built before the block is timed.
    std::array<KernelKind, kImageSlots> kinds{};
    for (uint8_t n = 1; n <= kImageSlots; ++n) kinds[n - 1u] = chooseRunKernel(p, n, true);
    std::array<Kernel, kImageSlots> measured{};
    for (uint8_t n = 1; n <= kImageSlots; ++n) {
      const Kernel kernel = kernelOf(kinds[n - 1u], n);
      if (n > 1 && kernel == measured[n - 2u]) {
        table[n - 1u] = table[n - 2u];
        measured[n - 1u] = kernel;
        continue;
      }
      if (kinds[n - 1u] == KernelKind::Fft) prepareFftKernel(engine, n);
      p.sound.lastStamp = takeStamp(p);
      encodeBlock(p);
      kernel(engine);
      table[n - 1u] = speedPercent(p);
      measured[n - 1u] = kernel;
    }
  }
  setStandardTimer(p);
}
