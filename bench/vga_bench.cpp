// The monitor's side of the VGA: composing one 640x480 picture from the
// planes (done at every retrace while a window is open).
#include <benchmark/benchmark.h>

#include <random>

#include "pc/vga.h"
#include "pc/video_bios.h"

namespace {

void BM_RenderSplitScreenFrame(benchmark::State& state) {
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Manual;
  pc::HostInterfaces interfaces;
  pc::Machine m(config, interfaces);
  m.video().setMode(0x12);
  std::mt19937 random(1);
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < pc::kPlaneSize; ++i)
      m.vga().plane(p)[i] = static_cast<uint8_t>(random());
  m.out8(0x3D4, 0x18);  // the compare screen's split at line 336, scrolled by 5 pixels
  m.out8(0x3D5, 0x50);
  m.out8(0x3D4, 0x0C);
  m.out8(0x3D5, 0x96);
  m.in8(0x3DA);
  m.out8(0x3C0, 0x13);
  m.out8(0x3C0, 5);
  m.out8(0x3C0, 0x20);
  auto frame = std::make_unique<pc::Frame>();
  for (auto _ : state) {
    m.vga().render(*frame);
    benchmark::DoNotOptimize(frame->pixels.data());
  }
}
BENCHMARK(BM_RenderSplitScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
