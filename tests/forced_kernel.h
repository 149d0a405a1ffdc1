// EV_KERNEL for the tests that build a machine of their own: the session
// puts it in the machine's configuration, and so do they, so that a suite
// run with EV_KERNEL set compares through the kernel it names.
#pragma once

#include <cstdlib>
#include <string_view>

#include "pc/config.h"

inline void forceKernelFromEnvironment(pc::MachineConfig& config) {
  const char* value = std::getenv("EV_KERNEL");
  config.kernel = value && std::string_view(value) != "auto" ? value : "";
}
