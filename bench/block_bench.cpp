// What one block costs a comparison run: the filter and the encoder of 256
// samples, then one kernel call; and the floor a wide kernel stands on, the
// XOR and bit count alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/kernels.h"
#include "engine/random.h"
#include "engine/slope_bits.h"

namespace {

// Window and every slot filled as the performance test fills them.
std::unique_ptr<EngineState> benchEngine() {
  auto engine = std::make_unique<EngineState>();
  buildMatchTable(engine->matchTable);
  fillRandom(engine->randomState, engine->window(), kImageWords);
  for (size_t k = 1; k <= kImageSlots; ++k)
    fillRandom(engine->randomState, engine->slot(k), kImageWords);
  return engine;
}

// One untimed call first: the FFT kernel plans and builds its delay line
// there, as at a run start. Counters: `worst_us`, the slowest single block
// (preemptions included); `worst_phase_us`, the largest of the medians of
// blocks 8 k + i, i = 0..7 (the FFT kernel's schedule repeats every 8 blocks);
// `residual`, the FFT kernel's largest rounding residual; `double_tails`, its
// tail outputs transformed in double precision.
void blockBench(benchmark::State& state, Kernel kernel) {
  auto engine = benchEngine();
  std::array<int16_t, kBlockSamples> block;
  fillRandom(engine->randomState, reinterpret_cast<uint16_t*>(block.data()), block.size());
  kernel(*engine);
  std::array<std::vector<double>, 8> phases;
  size_t i = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The same block half is filtered again every time, as in the performance test.
    lowPassFilter(engine->filter, block.data(), block.size());
    encodeSlopeBits(engine->encoder, block.data(), 16, engine->newestBits() + 15);
    kernel(*engine);
    benchmark::DoNotOptimize(engine->kernelStats);
    phases[i++ % 8].push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  double worst = 0;
  double worstPhase = 0;
  for (std::vector<double>& times : phases) {
    if (times.empty()) continue;
    worst = std::max(worst, *std::max_element(times.begin(), times.end()));
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    worstPhase = std::max(worstPhase, times[times.size() / 2]);
  }
  state.counters["worst_us"] = worst;
  state.counters["worst_phase_us"] = worstPhase;
  state.counters["residual"] = fftLargestResidual(*engine);
  state.counters["double_tails"] = static_cast<double>(fftDoubleTails(*engine));
  if (fftFallbackBlocks(*engine) != 0)
    state.SkipWithError("the FFT kernel fell back to bit counting");
}

// What a run of n patterns uses: chosen on the benchmark's own engine.
void chosenBench(benchmark::State& state, uint8_t n) {
  auto engine = benchEngine();
  const KernelKind kind =
      chooseKernel(*engine, n, true, KernelKind::None, [](EngineState& copy, Kernel kernel) {
        const auto start = std::chrono::steady_clock::now();
        kernel(copy);
        return static_cast<uint64_t>((std::chrono::steady_clock::now() - start).count());
      });
  state.SetLabel(kernelKindName(kind));
  blockBench(state, kernelOf(kind, n));
}

void boundBench(benchmark::State& state, BoundCount bound) {
  auto engine = benchEngine();
  for (auto _ : state) benchmark::DoNotOptimize(bound(*engine));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("block/scalar/1", blockBench, scalarKernel)
      ->Unit(benchmark::kMicrosecond);
  const bool avx2 = detectKernelIsa() == KernelIsa::Avx2;
  for (uint8_t n = 5; n <= 12; ++n) {
    const std::string count = std::to_string(n);
    if (avx2) {
      benchmark::RegisterBenchmark(("block/avx2/" + count).c_str(), blockBench, avx2Kernel(n))
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("block/portable/" + count).c_str(), blockBench, portableKernel(n))
        ->Unit(benchmark::kMicrosecond);
  }
  for (uint8_t n : {1, 5, 12}) {
    const std::string count = std::to_string(n);
    benchmark::RegisterBenchmark(("block/fft/" + count).c_str(), blockBench, fftKernel(n))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("block/chosen/" + count).c_str(), chosenBench, n)
        ->Unit(benchmark::kMicrosecond);
  }
  for (uint8_t n = 5; n <= 12; ++n) {
    const std::string count = std::to_string(n);
    if (avx2) {
      benchmark::RegisterBenchmark(("bound/avx2/" + count).c_str(), boundBench,
                                   boundCount(n, KernelIsa::Avx2))
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("bound/portable/" + count).c_str(), boundBench,
                                 boundCount(n, KernelIsa::Portable))
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
