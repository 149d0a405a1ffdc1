// EV_KERNEL's values as the machine's configuration takes them, and the
// refusal of any other.
#include "pc/kernel_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

TEST(KernelNames, ForcedNameOrRefusal) {
  struct Case {
    std::string_view value;
    std::optional<std::string> config;  // nullopt: refused
  };
  const Case cases[] = {
      {"", ""},
      {"auto", ""},
      {"fft", "fft"},
      {"avx2", "avx2"},
      {"portable", "portable"},
      {"fftw", std::nullopt},
      {"FFT", std::nullopt},
      {"scalar", std::nullopt},
      {"fft ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::forcedKernelName(c.value), c.config) << c.value;
  EXPECT_EQ(pc::kernelNameRefusal("fftw"), "EV_KERNEL=fftw: not auto, fft, avx2 or portable");
}

}  // namespace
