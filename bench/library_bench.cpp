// What the library's file work costs. A coincidence writes a check file and a
// listing line between two blocks, inside the 41.7 ms block period; the
// start-up scan validates all 255 slots by their tails alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "frame/program.h"
#include "library/check_files.h"
#include "library/library_files.h"
#include "library/listing.h"
#include "library/pattern_file.h"
#include "library/pattern_library.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  Scratch() : dir(fs::temp_directory_path() / ("echovane-bench-" + std::to_string(getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    host.workingDirectory = dir.string();
  }
  ~Scratch() { fs::remove_all(dir); }
  fs::path dir;
  pc::HostInterfaces host;
};

void coincidenceFiles(benchmark::State& state) {
  Scratch scratch;
  pc::MachineConfig config;
  pc::Machine machine(config, scratch.host);
  Program p(machine);
  allocateSoundBuffers(p);
  p.settings.checkFiles = 1;
  const PatternNumber compared[] = {3};
  prepareCheckDirectories(p, compared);
  p.library.startTime = readTimeStamp(p);
  logRunStart(p, compared);
  for (auto _ : state) {
    const CheckFileName name = writeCheckFile(p, 3);
    logCoincidence(p, 3, name);
    // Every coincidence here is the first of its minute: a check file is
    // never overwritten, and a minute has 261 names only.
    state.PauseTiming();
    fs::remove(scratch.dir / "checks" / "check003" / (std::string(name.data(), 8) + ".wav"));
    state.ResumeTiming();
  }
}
BENCHMARK(coincidenceFiles)->Unit(benchmark::kMillisecond);

void scanAllSlots(benchmark::State& state) {
  Scratch scratch;
  pc::MachineConfig config;
  pc::Machine machine(config, scratch.host);
  Program p(machine);
  allocateSoundBuffers(p);
  machine.dos().mkdir("patterns");
  for (unsigned n = 1; n <= kSlotCount; ++n) {
    writePatternFile(p, patternFilePath(static_cast<PatternNumber>(n)).data(), TimeStamp{},
                     defaultRemark(static_cast<PatternNumber>(n)));
  }
  for (auto _ : state) scanLibrary(p);
  state.counters["slots"] = static_cast<double>(p.library.patterns.exists.count());
}
BENCHMARK(scanAllSlots)->Unit(benchmark::kMillisecond);

}  // namespace
