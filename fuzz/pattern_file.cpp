// A pattern file the program did not write, in slot 1 of a working folder:
// the library's scan reads it through the DOS layer, and a slot it takes is
// turned into a pattern image and its remark goes into the listing, as a
// comparison run's start does.
#include "library/pattern_file.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/pattern_image.h"
#include "engine/slope_bits.h"
#include "frame/program.h"
#include "library/listing.h"
#include "library/pattern_library.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"
#include "soundcard/sound_state.h"

namespace fs = std::filesystem;

namespace {

struct Rig {
  Rig() {
    dir = fs::temp_directory_path() / ("echovane-fuzz-pattern-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "patterns");
    host.workingDirectory = dir.string();
    pc::MachineConfig config;
    config.mmx = true;
    machine = std::make_unique<pc::Machine>(config, host);
    program = std::make_unique<Program>(*machine);
    allocateSoundBuffers(*program);
    program->hw.mmxPresent = 1;
    buildMatchTable(program->engine.matchTable);
    std::atexit([] { fs::remove_all(rig().dir); });
  }
  static Rig& rig();

  fs::path dir;
  pc::HostInterfaces host;
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<Program> program;
};

Rig& Rig::rig() {
  static Rig* r = new Rig();
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig& rig = Rig::rig();
  {
    // The library takes a slot's file by its exact size, so every other size
    // is refused before a byte is read: an input that is not a whole file is
    // cut or padded with zeros to one, so that its bytes reach the parser;
    // an empty input stands for a file of the wrong size.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.empty()) bytes.resize(kPatternFileSize, '\0');
    std::ofstream out(rig.dir / "patterns" / "patt001.wav", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  fs::remove(rig.dir / "listing.lst");
  Program& p = *rig.program;
  p.library.patterns.selected.clearAll();
  try {
    if (loadSlot(p, 1)) {
      const PatternNumber compared[] = {1};
      (void)preparePattern(p, 1, 1);
      logRunStart(p, compared);
    }
  } catch (const pc::Terminated&) {
    // A file error ends the program; the next input starts afresh.
  }
  return 0;
}
