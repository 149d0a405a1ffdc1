// The names by which the host forces a comparison kernel (EV_KERNEL, carried
// to the program in MachineConfig::kernel), in the order the program's own
// choice times them. The one list of them: the engine maps each to its kind,
// the session and the test suites refuse any other, and the Makefile's
// test-kernels runs the suite under each (it reads the quoted names between
// `kKernelNames = {` and `};`).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

inline constexpr std::array<std::string_view, 3> kKernelNames = {"fft", "avx2", "portable"};
// The program's own choice by measurement, as an empty name also asks.
inline constexpr std::string_view kAutoKernelName = "auto";

// EV_KERNEL's value as MachineConfig::kernel takes it: "" for auto or an
// empty value, the name itself for one of kKernelNames, nullopt otherwise.
std::optional<std::string> forcedKernelName(std::string_view value);
// The refusal of any other value: "EV_KERNEL=VALUE: not auto, fft, avx2 or
// portable".
std::string kernelNameRefusal(std::string_view value);

}  // namespace pc
