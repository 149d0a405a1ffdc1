/*
 * Validates a requested kernel name and words its refusal, both from the one shared list.
 */
#include "pc/kernel_names.h"

#include <algorithm>

namespace pc {

std::optional<std::string> forcedKernelName(std::string_view value) {
  if (value.empty() || value == kAutoKernelName) return std::string();
  // The match is exact and case-sensitive: "AVX2" gives nullopt.
  if (std::find(kKernelNames.begin(), kKernelNames.end(), value) == kKernelNames.end())
    return std::nullopt;
  return std::string(value);
}

std::string kernelNameRefusal(std::string_view value) {
  std::string text = "EV_KERNEL=" + std::string(value) + ": not " + std::string(kAutoKernelName);
  // With three names, index 2 gets " or ", the earlier ones a comma.
  for (size_t i = 0; i < kKernelNames.size(); ++i)
    text += (i + 1 == kKernelNames.size() ? " or " : ", ") + std::string(kKernelNames[i]);
  return text;
}

}  // namespace pc
