// What the kernel variants share: the start values of the statistics, the
// update after each count, and the end state of the input window.
#pragma once

#include <bit>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/kernels.h"

static_assert(std::endian::native == std::endian::little,
              "the wide kernels read four window words as one quadword");

inline constexpr size_t kInputQwords = kInputWords / 4;  // 292
inline constexpr size_t kImageQwords = kImageWords / 4;  // 288
inline constexpr unsigned kSteps = 256;

inline void startStats(EngineState& engine, size_t n) {
  for (size_t p = 0; p < n; ++p) engine.kernelStats[p] = KernelStats{};
}

inline void addCount(KernelStats& stats, uint16_t count) {
  if (count <= stats.min) stats.min = count;
  if (count > stats.max) stats.max = count;
  stats.sum += count;
}

// The wide kernels compare every step against a view of the window as it
// stood at the call's start. After 256 one-bit shifts of the whole 18,688-bit
// input window its words have moved up by exactly 16: the window ends as the
// old newestBits below the old window's lower 1,136 words, and newestBits
// ends all zero.
inline void finishBlockShift(EngineState& engine) {
  uint16_t* input = engine.inputWindow();
  std::memmove(input + kNewestWords, input, kImageWords * sizeof(uint16_t));
  std::memset(input, 0, kNewestWords * sizeof(uint16_t));
}

// Bit offset of window bit 0 at step s = 1..256 within the call's
// input window: after s shifts window bit j is input bit j + 256 - s.
inline unsigned sourceBitOffset(unsigned step) {
  return kSteps - step;
}

namespace portable_kernels {
Kernel kernel(uint8_t n);
BoundCount bound(uint8_t n);
}  // namespace portable_kernels

namespace avx2_kernels {
bool built();
Kernel kernel(uint8_t n);
BoundCount bound(uint8_t n);
}  // namespace avx2_kernels
