// EV_KERNEL for the tests that build a machine of their own: the session
// puts it in the machine's configuration, and so do they, so that a suite
// run with EV_KERNEL set compares through the kernel it names.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "pc/config.h"
#include "pc/kernel_names.h"

// A name the session would refuse ends the suite, rather than running it
// with the choice left to the program.
inline void forceKernelFromEnvironment(pc::MachineConfig& config) {
  const char* value = std::getenv("EV_KERNEL");
  const std::optional<std::string> name = pc::forcedKernelName(value ? value : "");
  if (!name) {
    std::fprintf(stderr, "%s\n", pc::kernelNameRefusal(value).c_str());
    std::abort();
  }
  config.kernel = *name;
}
