// A whole unattended comparison in fast time: ten minutes of recorded input
// against twelve patterns, diagrams scrolling (or not, with /g), from
// start-up to the end of the input. Real time would be 600 s; the figure to
// watch is host seconds. blockOverhead runs the same with a kernel that does
// no work, and gives what is left of a block: the machine around the kernel.
// startup/12 times a 12-pattern /i start over one second of input, from the
// session's start to the run's first block.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/kernel_common.h"
#include "frame/program.h"
#include "host/session.h"
#include "library/pattern_file.h"
#include "pc/clock.h"
#include "pc/event_port.h"
#include "pc/machine.h"
#include "tools/demo_sounds.h"

namespace {

constexpr double kInputSeconds = 600.0;

// Nine more patterns beside the demo's three: two-note chords, struck and
// slowly dying away.
std::vector<int16_t> chord(int i) {
  std::vector<double> s(demo::kSoundSamples);
  const double f = 600.0 + 50.0 * i;
  for (size_t n = 0; n < s.size(); ++n) {
    const double t = static_cast<double>(n) / demo::kRate;
    const double w = 2 * std::numbers::pi * f * t;
    s[n] = 8000.0 * std::exp(-0.3 * t) * (std::sin(w) + 0.6 * std::sin(1.25 * w));
  }
  const std::vector<double> room = demo::room(s.size(), 500u + i, 300.0);
  std::vector<int16_t> out(s.size());
  for (size_t n = 0; n < s.size(); ++n) out[n] = demo::clip(s[n] + room[n]);
  return out;
}

void writePattern(const std::filesystem::path& path, const std::vector<int16_t>& samples,
                  const std::string& remark) {
  Remark r;
  r.length = static_cast<uint8_t>(remark.size());
  std::copy(remark.begin(), remark.end(), r.cells.begin());
  const WaveHeader header = waveHeader();
  const ListChunk list = patternListChunk(TimeStamp{}, r);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), header.size());
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * 2));
  out.write(reinterpret_cast<const char*>(list.data()), list.size());
}

// Twelve patterns and `seconds` of input.
std::filesystem::path prepareFolder(double seconds = kInputSeconds) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ev-run-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "patterns");
  for (const demo::DemoSound& sound : demo::kSounds) {
    char name[16];
    std::snprintf(name, sizeof name, "patt%03u.wav", sound.number);
    writePattern(dir / "patterns" / name, demo::patternSamples(sound), std::string(sound.remark));
  }
  for (int i = 4; i <= 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "patt%03d.wav", i);
    writePattern(dir / "patterns" / name, chord(i), "Chord " + std::to_string(i));
  }
  // One of the demo sounds every 20 seconds.
  std::vector<demo::Placement> sounds;
  for (double t = 5.0; t + 3.0 < seconds; t += 20.0) {
    sounds.push_back({static_cast<uint8_t>(1 + static_cast<int>(t / 20.0) % 3), t});
  }
  const std::vector<int16_t> input = demo::recording(seconds, sounds);
  SF_INFO info{};
  info.samplerate = 6144;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open((dir / "input.wav").c_str(), SFM_WRITE, &info);
  sf_write_short(file, input.data(), static_cast<sf_count_t>(input.size()));
  sf_close(file);
  return dir;
}

// The listing of a finished run of twelve patterns, and its coincidence lines.
size_t checkListing(benchmark::State& state, const std::filesystem::path& dir) {
  std::ifstream in(dir / "listing.lst", std::ios::binary);
  const std::string listing{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (listing.find("Chord 12") == std::string::npos ||
      listing.find("Finish at") == std::string::npos) {
    state.SkipWithError("the listing does not hold a finished run of twelve patterns");
  }
  size_t lines = 0;
  for (size_t at = listing.find("\r\n          "); at != std::string::npos;
       at = listing.find("\r\n          ", at + 1)) {
    ++lines;
  }
  return lines;
}

// When the last runInput started its session.
std::chrono::steady_clock::time_point sessionStart;

// One whole unattended run of the folder's input from start-up to the end;
// `noScrolling` adds /g. Answers the host seconds it took.
double runInput(benchmark::State& state, const std::filesystem::path& dir, bool noScrolling,
                const host::ProgramEntry& program) {
  host::SessionEnvironment env;
  env.windowAllowed = false;
  env.handleSignals = false;
  env.devicesAllowed = false;
  env.workingDirectory = dir.string();
  std::string lineIn = "--line-in=";
  lineIn.append((dir / "input.wav").string());
  std::vector<std::string> args = {"--headless", "--fast", lineIn, "/i"};
  if (noScrolling) args.push_back("/g");
  std::filesystem::remove(dir / "listing.lst");
  // Each run plans its transforms afresh, as a program start does.
  forgetFftPlans();
  const auto start = std::chrono::steady_clock::now();
  sessionStart = start;
  const host::SessionResult r = host::runSession(args, program, env);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (r.status != 0 || r.out.find("Exit by User") == std::string::npos) {
    state.SkipWithError(r.err.empty() ? "the run did not end by the end of its input"
                                      : r.err.c_str());
  }
  return took.count();
}

void runProgramOn(pc::Machine& machine) {
  auto p = std::make_unique<Program>(machine);
  runProgram(*p);
}

void tenMinutesTwelvePatterns(benchmark::State& state, bool noScrolling) {
  const std::filesystem::path dir = prepareFolder();
  for (auto _ : state) {
    const double took = runInput(state, dir, noScrolling, runProgramOn);
    state.counters["coincidences"] = static_cast<double>(checkListing(state, dir));
    state.SetIterationTime(took);
    state.counters["host_s"] = took;
    state.counters["x_real_time"] = kInputSeconds / took;
  }
  std::filesystem::remove_all(dir);
}

// blockOverhead's stand-in for the run's kernel: it counts nothing, and
// writes every KernelStats as if all 256 counts were 9,216 (half the image's
// bits), so that every score is 0. It still moves the input window on by its
// block, as every kernel does, and notes the host time of each call.
struct CountNothingCalls {
  uint64_t calls = 0;
  std::chrono::steady_clock::time_point first, last;
};
CountNothingCalls countNothingCalls;

void countNothingKernel(EngineState& engine) {
  constexpr uint16_t kHalf = kImageBits / 2;
  engine.kernelStats.fill(KernelStats{kHalf * 256u, kHalf, kHalf});
  finishBlockShift(engine);
  const auto now = std::chrono::steady_clock::now();
  if (countNothingCalls.calls++ == 0) countNothingCalls.first = now;
  countNothingCalls.last = now;
}

// The program as a real start runs it, but once its run has started (the
// kernel chosen, the run reported) a machine event puts countNothingKernel in
// place of the chosen kernel, before the first block arrives.
void runProgramCountingNothing(pc::Machine& machine) {
  auto p = std::make_unique<Program>(machine);
  std::unique_ptr<pc::Clock::Event> swap;
  swap = std::make_unique<pc::Clock::Event>(machine.clock(), [&] {
    if (machine.eventPort().runInProgress() && p->engine.kernel != nullptr) {
      p->engine.kernel = countNothingKernel;
      return;
    }
    swap->schedule(swap->due() + pc::ticksFromMilliseconds(1));
  });
  swap->schedule(machine.clock().now());
  runProgram(*p);
}

// The machine around the kernel: the host time of one block of the run
// (block handler, card, DMA, interrupts, clock, scores and, without /g, the
// scrolling diagrams), the kernel's own work taken away. Timed from the
// first block's kernel call to the last one's, so start-up is not in it.
void blockOverhead(benchmark::State& state, bool noScrolling) {
  const std::filesystem::path dir = prepareFolder();
  for (auto _ : state) {
    countNothingCalls = {};
    runInput(state, dir, noScrolling, runProgramCountingNothing);
    if (checkListing(state, dir) != 0) state.SkipWithError("a score of 0 made a coincidence");
    const CountNothingCalls calls = countNothingCalls;
    // Ten minutes are 14,400 blocks; a run that compared far fewer did not
    // use the stand-in throughout.
    if (calls.calls < 14000) {
      state.SkipWithError("the stand-in kernel served too few blocks");
      break;
    }
    const std::chrono::duration<double> took = calls.last - calls.first;
    const double perBlock = took.count() / static_cast<double>(calls.calls - 1);
    state.SetIterationTime(perBlock);
    state.counters["blocks"] = static_cast<double>(calls.calls);
    state.counters["us_per_block"] = perBlock * 1e6;
  }
  std::filesystem::remove_all(dir);
}

// startup's stand-in for the run's kernel: at its first call it notes the
// host time and asks the machine to quit, then counts the block as the run's
// kernel would.
struct FirstBlock {
  Kernel kernel = nullptr;
  pc::Machine* machine = nullptr;
  std::chrono::steady_clock::time_point at;
};
FirstBlock firstBlock;

void firstBlockKernel(EngineState& engine) {
  if (firstBlock.machine != nullptr) {
    firstBlock.at = std::chrono::steady_clock::now();
    firstBlock.machine->requestQuit();
    firstBlock.machine = nullptr;
  }
  firstBlock.kernel(engine);
}

// The program as a real start runs it, the run's kernel wrapped in
// firstBlockKernel once the run has started and before its first block.
void runProgramToFirstBlock(pc::Machine& machine) {
  auto p = std::make_unique<Program>(machine);
  std::unique_ptr<pc::Clock::Event> swap;
  swap = std::make_unique<pc::Clock::Event>(machine.clock(), [&] {
    if (machine.eventPort().runInProgress() && p->engine.kernel != nullptr) {
      firstBlock.kernel = p->engine.kernel;
      firstBlock.machine = &machine;
      p->engine.kernel = firstBlockKernel;
      return;
    }
    swap->schedule(swap->due() + pc::ticksFromMilliseconds(1));
  });
  swap->schedule(machine.clock().now());
  runProgram(*p);
}

// The start of a 12-pattern /i run over one second of input, as a user meets
// it: the session, the start-up, the performance test and the run's set-up,
// up to the run's first block.
void startup(benchmark::State& state) {
  const std::filesystem::path dir = prepareFolder(1.0);
  for (auto _ : state) {
    firstBlock = {};
    runInput(state, dir, false, runProgramToFirstBlock);
    if (firstBlock.kernel == nullptr || firstBlock.machine != nullptr) {
      state.SkipWithError("the run compared no block");
      break;
    }
    const std::chrono::duration<double> took = firstBlock.at - sessionStart;
    state.SetIterationTime(took.count());
    state.counters["ms"] = took.count() * 1e3;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(startup)
    ->Name("startup/12")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(tenMinutesTwelvePatterns, , false)
    ->Name("tenMinutesTwelvePatterns")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(tenMinutesTwelvePatterns, g, true)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(blockOverhead, , false)
    ->Name("blockOverhead")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(blockOverhead, g, true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
