// The comparison capture's interrupt-time work for one block: acknowledge
// the card and the controller, copy into the sample ring, filter, encode.
// It must end well within a block period (41.7 ms) to leave the main flow
// its comparison time.
#include <benchmark/benchmark.h>

#include "frame/program.h"
#include "pc/host_interfaces.h"
#include "soundcard/capture.h"
#include "soundcard/dsp.h"

namespace {

void blockHandlerWork(benchmark::State& state) {
  pc::HostInterfaces host;
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Manual;
  pc::Machine machine(config, host);
  Program p(machine);
  allocateSoundBuffers(p);
  if (!probeCard(p) || !readDspVersion(p) || !readIrqSetup(p) || !readDmaSetup(p)) {
    state.SkipWithError("no card");
    return;
  }
  int16_t* capture = captureBuffer(p);
  for (int i = 0; i < 512; ++i) capture[i] = static_cast<int16_t>(i * 977);
  for (auto _ : state) {
    blockHandler(p);
    benchmark::DoNotOptimize(p.engine.newestBits()[0]);
  }
  state.counters["handlers_per_block_period"] = benchmark::Counter(
      static_cast<double>(state.iterations()) / 24.0, benchmark::Counter::kIsRate);
}

BENCHMARK(blockHandlerWork)->Unit(benchmark::kMicrosecond);

}  // namespace
