// The virtual hardware's configuration, as `--machine=K=V,...` sets it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

enum class ClockMode : uint8_t {
  RealTime,  // follows the host's monotonic clock
  Fast,      // runs with the host clock while computing, jumps when idle
  Manual,    // moves only when a test advances it (and by port accesses)
};

// What the host processor offers that matters here: MMX, which the virtual
// processor shows when the configuration leaves it to the host, and AVX2
// with the hardware bit count, which the comparison's wide kernels use.
struct HostIsa {
  bool mmx = false;
  bool avx2 = false;  // AVX2 and POPCNT both
};

// The host processor's instruction set, detected once per process on the
// first call; every later call (and every MachineConfig) takes that answer.
const HostIsa& hostIsa();

struct MachineConfig {
  // Sound Blaster 16; std::nullopt means absent or not configured.
  std::optional<uint16_t> sbBase = 0x220;
  uint8_t dspMajor = 4;
  uint8_t dspMinor = 5;
  std::optional<uint8_t> irq = 5;    // 2, 5, 7 or 10
  std::optional<uint8_t> dma8 = 1;   // 0, 1 or 3
  std::optional<uint8_t> dma16 = 5;  // 5, 6 or 7
  std::optional<bool> mmx;           // unset: as the host processor has it (host.mmx)
  bool mouse = true;
  bool vds = true;
  ClockMode clockMode = ClockMode::Fast;
  // The host processor, as detected once at start.
  HostIsa host = hostIsa();
  // The comparison kernel the host forces (EV_KERNEL): empty for the
  // program's own choice by measurement, else one of kKernelNames
  // (pc/kernel_names.h).
  std::string kernel;
};

// Parses "K=V,K=V" into `config`; on a bad key or value returns a message
// naming it and leaves `config` partly updated.
std::optional<std::string> parseMachineOption(std::string_view text, MachineConfig& config);

}  // namespace pc
