// What one oscilloscope frame costs in pixel primitives: the trace reads and
// writes about 936 single pixels (468 erased, 468 drawn, each after a look at
// bit 0 for the grid) through the graphics controller, 13 frames a second.
// The frame's budget is 1/13 s; this shows how much of it the pixels take.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "frame/program.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"
#include "ui/compare_screen.h"
#include "ui/screen.h"

namespace {

void scopeFramePixels(benchmark::State& state) {
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Manual;
  pc::HostInterfaces host;
  pc::Machine machine(config, host);
  Program p(machine);
  setGraphicsScreen(p);
  uint16_t phase = 0;
  for (auto _ : state) {
    for (uint16_t x = 0; x < 468; ++x) {
      const uint16_t y = 60 + (x * 7 + phase) % 100;
      const uint8_t colour = pixelBit0(p, x + 80, y) ? kLightCyan : kLightGreen;
      putPixel(p, x + 80, y, colour);
      putPixel(p, x + 80, static_cast<uint16_t>(y + 1), kBlack);
    }
    ++phase;
  }
  state.SetItemsProcessed(state.iterations() * 936);
}
BENCHMARK(scopeFramePixels)->Unit(benchmark::kMicrosecond);

void clearWholeDisplayMemory(benchmark::State& state) {
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Manual;
  pc::HostInterfaces host;
  pc::Machine machine(config, host);
  Program p(machine);
  setGraphicsScreen(p);
  for (auto _ : state) clearDisplayMemory(p);
}
BENCHMARK(clearWholeDisplayMemory)->Unit(benchmark::kMillisecond);

// The compare screen's scrolling diagrams: one block's column for twelve
// patterns (the grid, the markers, the bars, and every eighth block the
// completed bytes copied to the hidden area), as a run draws it.
void diagramColumn(benchmark::State& state) {
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Manual;
  pc::HostInterfaces host;
  pc::Machine machine(config, host);
  Program p(machine);
  setGraphicsScreen(p);
  p.engine.comparedCount = 12;
  for (uint8_t k = 0; k < 12; ++k) {
    p.engine.comparedList[k] = static_cast<PatternNumber>(k + 1);
    p.engine.score[k] = static_cast<uint8_t>(4 * k);
  }
  drawCompareScreen(p);
  for (auto _ : state) drawDiagramColumn(p);
}
BENCHMARK(diagramColumn)->Unit(benchmark::kMicrosecond);

}  // namespace
