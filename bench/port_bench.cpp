// One port access in each clock mode: what the program pays for every write
// of the oscilloscope's pixels (a graphics controller register, index and
// data), with the machine's devices and their events as the menu has them.
#include <benchmark/benchmark.h>

#include "pc/host_interfaces.h"
#include "pc/machine.h"
#include "pc/video_bios.h"

namespace {

void BM_PortWrite(benchmark::State& state) {
  pc::MachineConfig config;
  config.clockMode = static_cast<pc::ClockMode>(state.range(0));
  pc::HostInterfaces interfaces;
  pc::Machine m(config, interfaces);
  m.video().setMode(0x12);
  for (auto _ : state) {
    m.out8(0x3CE, 0x08);
    m.out8(0x3CF, 0xFF);
  }
  state.SetItemsProcessed(2 * state.iterations());
  state.SetLabel(config.clockMode == pc::ClockMode::RealTime ? "real time"
                 : config.clockMode == pc::ClockMode::Fast   ? "fast"
                                                             : "manual");
}
BENCHMARK(BM_PortWrite)
    ->Arg(static_cast<int>(pc::ClockMode::RealTime))
    ->Arg(static_cast<int>(pc::ClockMode::Fast))
    ->Arg(static_cast<int>(pc::ClockMode::Manual));

}  // namespace
