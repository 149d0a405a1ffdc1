#include "engine/performance_test.h"

#include <algorithm>
#include <array>
#include <memory>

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
void encodeBlock(EngineState& engine, int16_t* half) {
  lowPassFilter(engine.filter, half, kBlockSamples);
  encodeSlopeBits(engine.encoder, half, kNewestWords, engine.newestBits() + kNewestWords - 1);
}

// One block of `kernel` for n patterns, as percent of real time, with its
// encoding. The FFT kernel's delay line is built before the block is timed.
uint16_t timeBlock(Program& p, EngineState& engine, int16_t* half, KernelKind kind, Kernel kernel,
                   uint8_t n) {
  if (kind == KernelKind::Fft) prepareFftKernel(engine, n);
  p.sound.lastStamp = takeStamp(p);
  encodeBlock(engine, half);
  kernel(engine);
  return speedPercent(p);
}

// The same on copies of the engine and of the capture half, which the
// filter changes in place: the live engine goes on as if the block had not
// been measured.
uint16_t timeBlockOnCopy(Program& p, int16_t* half, KernelKind kind, Kernel kernel, uint8_t n) {
  auto copy = std::make_unique<EngineState>(p.engine);
  std::array<int16_t, kBlockSamples> samples{};
  std::copy_n(half, kBlockSamples, samples.begin());
  return timeBlock(p, *copy, samples.data(), kind, kernel, n);
}

}  // namespace

KernelKind chooseRunKernel(Program& p, uint8_t n, bool timerPrecise, KernelTimes* times) {
  EngineState& engine = p.engine;
  const bool mmx = p.hw.mmxPresent != 0;
  const KernelKind forced = kernelNamed(p.pc.config().kernel);
  const bool measures = choiceMeasures(engine, n, mmx, forced);
  if (measures && !timerPrecise) setPreciseTimer(p);
  // A block's time in timer clocks, between two stamps (the timer is in its
  // precise mode, so the difference counts clocks, across ticks too).
  const KernelKind kind = chooseKernel(
      engine, n, mmx, forced,
      [&p](EngineState& copy, Kernel kernel) {
        const uint32_t start = takeStamp(p);
        kernel(copy);
        return uint64_t{takeStamp(p) - start};
      },
      times);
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

  int16_t* half = captureBuffer(p);
  if (!p.hw.mmxPresent) {
    table.fill(0);
    table[0] = timeBlock(p, engine, half, KernelKind::Scalar, scalarKernel, 1);
  } else {
    // The engine passes through the blocks that bit counting would take, one
    // for one to five patterns (its five-slot kernel serves them all) and one
    // for each of six to twelve, so that a run starts from the same window
    // whichever kernels serve it. A count served by a kernel of its own is
    // timed on a copy; the last kernel of a group times the live block.
    // Every count is chosen on copies of the same engine, so a kernel that
    // serves several is timed once for all.
    std::array<KernelKind, kImageSlots> kinds{};
    KernelTimes times;
    for (uint8_t n = 1; n <= kImageSlots; ++n) kinds[n - 1u] = chooseRunKernel(p, n, true, &times);
    for (uint8_t first = 1; first <= kImageSlots; first = first < 5 ? 6 : first + 1u) {
      const uint8_t last = first < 5 ? 5 : first;
      const auto kernelAt = [&kinds](uint8_t n) { return kernelOf(kinds[n - 1u], n); };
      // The group's live block is the first of its last run of one kernel.
      uint8_t live = last;
      while (live > first && kernelAt(live - 1u) == kernelAt(last)) --live;
      for (uint8_t n = first; n <= last; ++n) {
        const Kernel kernel = kernelAt(n);
        if (n > first && n != live && kernel == kernelAt(n - 1u)) {
          table[n - 1u] = table[n - 2u];
        } else if (n == live) {
          table[n - 1u] = timeBlock(p, engine, half, kinds[n - 1u], kernel, n);
        } else {
          table[n - 1u] = timeBlockOnCopy(p, half, kinds[n - 1u], kernel, n);
        }
      }
    }
  }
  setStandardTimer(p);
}
