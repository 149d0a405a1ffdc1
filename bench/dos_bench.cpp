// What a name costs the DOS layer in a large folder. A name that does not
// exist in its exact case is looked up whatever its case, as every new check
// file is: the folder's listing is read once and kept until it changes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "pc/dos.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

// One working directory per folder size, made once for all runs: "checks"
// holds `files` check files, last changed an hour ago.
struct BigFolder {
  explicit BigFolder(int files)
      : dir(fs::temp_directory_path() /
            ("echovane-dos-bench-" + std::to_string(getpid()) + "-" + std::to_string(files))) {
    fs::remove_all(dir);
    fs::create_directories(dir / "checks");
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%08d.WAV", i);
      std::ofstream(dir / "checks" / name);
    }
    const time_t anHourAgo = std::time(nullptr) - 3600;
    const timespec times[2] = {{anHourAgo, 0}, {anHourAgo, 0}};
    utimensat(AT_FDCWD, (dir / "checks").c_str(), times, 0);
    host.workingDirectory = dir.string();
  }
  ~BigFolder() { fs::remove_all(dir); }
  fs::path dir;
  pc::HostInterfaces host;
};

BigFolder& folderOf(int files) {
  static std::map<int, std::unique_ptr<BigFolder>> folders;
  auto& folder = folders[files];
  if (!folder) folder = std::make_unique<BigFolder>(files);
  return *folder;
}

// Opening a name that is not there: each one is matched against the folder.
void lookupOfANewName(benchmark::State& state) {
  BigFolder& folder = folderOf(static_cast<int>(state.range(0)));
  pc::MachineConfig config;
  pc::Machine machine(config, folder.host);
  pc::Dos& dos = machine.dos();
  unsigned n = 0;
  for (auto _ : state) {
    char name[40];
    std::snprintf(name, sizeof name, "checks\\n%07u.wav", n++ % 10000000u);
    benchmark::DoNotOptimize(dos.open(name, pc::OpenMode::Read));
  }
}
BENCHMARK(lookupOfANewName)->Arg(4300)->Arg(50000)->Unit(benchmark::kMicrosecond);

// A check file's life: created under a new name, closed, deleted again.
void newFileInTheFolder(benchmark::State& state) {
  BigFolder& folder = folderOf(static_cast<int>(state.range(0)));
  pc::MachineConfig config;
  pc::Machine machine(config, folder.host);
  pc::Dos& dos = machine.dos();
  unsigned n = 0;
  for (auto _ : state) {
    char name[40];
    std::snprintf(name, sizeof name, "checks\\c%07u.wav", n++ % 10000000u);
    const pc::DosResult created = dos.create(name);
    dos.close(created.value);
    dos.remove(name);
  }
}
BENCHMARK(newFileInTheFolder)->Arg(4300)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace
