// What a minute of a recording costs the file source alone, from opening the
// file to the last sample the card takes: decoding, mixing to mono and
// converting to 6144 Hz on the source's thread, read 256 samples at a time as
// the card's blocks take them.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "host/audio_host.h"

namespace {

// A minute of stereo sound, made once: the benchmarks are entered several
// times. Tones that move and differ between the channels, with some noise, so
// that the encoder has work like a recording's.
struct MinuteFile {
  MinuteFile(const char* extension, int format, int rate) {
    path = std::filesystem::temp_directory_path() /
           ("ev_file_source_bench_" + std::to_string(::getpid()) + extension);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    std::vector<int16_t> frames(static_cast<size_t>(2 * 60 * rate));
    uint32_t noise = 1;
    for (size_t i = 0; i < frames.size() / 2; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double tone = 9000 * std::sin(2 * std::numbers::pi * (300 + 40 * std::sin(t)) * t);
      const double high = 3000 * std::sin(2 * std::numbers::pi * 5100 * t);
      noise = noise * 1664525u + 1013904223u;
      const double hiss = static_cast<double>(noise >> 20) - 2048;
      frames[2 * i] = static_cast<int16_t>(tone + high + hiss);
      frames[2 * i + 1] = static_cast<int16_t>(tone - high + hiss);
    }
    if (SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info)) {
      sf_write_short(f, frames.data(), static_cast<sf_count_t>(frames.size()));
      sf_close(f);
    }
  }
  ~MinuteFile() { std::filesystem::remove(path); }
  std::string path;
};

void minuteThroughTheFileSource(benchmark::State& state, const MinuteFile& file) {
  std::vector<int16_t> block(256);
  for (auto _ : state) {
    std::string error;
    auto source = host::openAudioSource(file.path, host::AtEnd::Quit, error);
    if (!source) {
      state.SkipWithError(error.c_str());
      return;
    }
    while (!source->ended()) {
      source->read(block.data(), block.size());
      benchmark::DoNotOptimize(block.data());
    }
  }
  state.counters["file_seconds_per_host_second"] = benchmark::Counter(
      60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void flac44k(benchmark::State& state) {
  static const MinuteFile file(".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100);
  minuteThroughTheFileSource(state, file);
}

void wav48k(benchmark::State& state) {
  static const MinuteFile file(".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
  minuteThroughTheFileSource(state, file);
}

BENCHMARK(flac44k)->Name("fileSource/flac44k")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(wav48k)->Name("fileSource/wav48k")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
