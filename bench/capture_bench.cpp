// What the virtual PC costs in fast time: one minute of a 6144 Hz file
// captured by the card, block by block, with the program's interrupt handler
// and waiting loop, from opening the file to the last block.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/audio_host.h"
#include "tests/host/audio_capture.h"

namespace {

// The file lives for the whole run: the benchmark is entered several times.
struct MinuteFile {
  MinuteFile() {
    SF_INFO info{};
    info.samplerate = 6144;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<int16_t> samples = rig::rampSamples(60 * 6144);
    if (SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info)) {
      sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
      sf_close(f);
    }
  }
  ~MinuteFile() { std::filesystem::remove(path); }
  std::string path = std::filesystem::temp_directory_path() /
                     ("ev_capture_bench_" + std::to_string(::getpid()) + ".wav");
};

const std::string& minuteFile() {
  static const MinuteFile file;
  return file.path;
}

void minuteOfFastCapture(benchmark::State& state) {
  const std::string path = minuteFile();
  for (auto _ : state) {
    std::string error;
    pc::HostInterfaces host;
    host.inputs[0] = host::openAudioSource(path, host::AtEnd::Quit, error);
    if (!host.inputs[0]) {
      state.SkipWithError(error.c_str());
      return;
    }
    pc::MachineConfig config;
    config.clockMode = pc::ClockMode::Fast;
    pc::Machine m(config, host);
    std::vector<int16_t> got;
    got.reserve(60 * 6144);
    int halves = 0;
    capture::startBlockCapture(m, got, halves);
    capture::waitForHalves(m, halves, 60 * 24);
    benchmark::DoNotOptimize(got.data());
  }
  state.counters["machine_seconds_per_host_second"] = benchmark::Counter(
      60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(minuteOfFastCapture)->Unit(benchmark::kMillisecond);

}  // namespace
