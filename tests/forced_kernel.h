// EV_KERNEL for the tests that build a machine of their own: the session
// puts it in the machine's configuration, and so do they, so that a suite
// run with EV_KERNEL set compares through the kernel it names.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pc/config.h"

// A name the session would refuse ends the suite, rather than running it
// with the choice left to the program.
inline void forceKernelFromEnvironment(pc::MachineConfig& config) {
  const char* value = std::getenv("EV_KERNEL");
  const std::string_view name = value ? value : "";
  if (!name.empty() && name != "auto" && name != "fft" && name != "avx2" && name != "portable") {
    std::fprintf(stderr, "EV_KERNEL=%s: not auto, fft, avx2 or portable\n", value);
    std::abort();
  }
  config.kernel = name == "auto" ? "" : std::string(name);
}
