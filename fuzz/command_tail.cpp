// The command tail as DOS hands it over: up to 127 characters of any value.
// Whatever the scanner accepts or refuses, the settings stay within their
// ranges and the /p list holds only slot numbers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/command_line.h"
#include "frame/settings.h"

namespace {

constexpr size_t kTailLimit = 127;

bool withinRanges(const Settings& s) {
  if (static_cast<uint8_t>(s.source) > static_cast<uint8_t>(SignalSource::Mic)) return false;
  if (s.volume > 31 || s.threshold > 54) return false;
  for (const uint8_t flag : {s.checkFiles, s.autoExit, s.immediate, s.scrolling})
    if (flag > 1) return false;
  if (s.orderedPatterns.count > kMaxOrderedPatterns) return false;
  for (const PatternNumber n : s.orderedPatterns)
    if (n == 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view tail(reinterpret_cast<const char*>(data),
                              size < kTailLimit ? size : kTailLimit);
  Settings settings;
  (void)scanCommandLine(settings, tail);
  if (!withinRanges(settings)) __builtin_trap();
  return 0;
}
