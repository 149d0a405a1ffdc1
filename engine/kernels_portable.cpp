// The wide kernels in portable C++: the same counts as the AVX2 variant,
// for hosts without it.
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/kernel_common.h"
#include "engine/kernels.h"

namespace {

using InputQwords = std::array<uint64_t, kInputQwords>;
using SliceQwords = std::array<uint64_t, kImageQwords>;

inline uint64_t loadQword(const uint16_t* words) {
  uint64_t value;
  std::memcpy(&value, words, sizeof value);
  return value;
}

// The 288 quadwords of the window as it stands after `step` shifts, cut out
// of the call's unshifted input window. The left shift is split in two so
// that a bit offset that is a multiple of 64 needs no test.
inline void cutWindow(const InputQwords& input, unsigned step, SliceQwords& slice) {
  const unsigned offset = sourceBitOffset(step);
  const unsigned q = offset / 64;
  const unsigned r = offset % 64;
  for (size_t i = 0; i < kImageQwords; ++i) {
    slice[i] = (input[q + i] >> r) | ((input[q + i + 1] << 1) << (63 - r));
  }
}

inline uint16_t countDiffering(const uint64_t* window, const uint16_t* image) {
  unsigned count = 0;
  for (size_t i = 0; i < kImageQwords; ++i) {
    count += static_cast<unsigned>(std::popcount(window[i] ^ loadQword(image + 4 * i)));
  }
  return static_cast<uint16_t>(count);
}

template <size_t... P>
inline void countPatterns(EngineState& engine, const SliceQwords& slice,
                          std::index_sequence<P...>) {
  (addCount(engine.kernelStats[P], countDiffering(slice.data(), engine.slot(P + 1))), ...);
}

template <size_t N>
void wideKernel(EngineState& engine) {
  startStats(engine, N);
  InputQwords input;
  std::memcpy(input.data(), engine.inputWindow(), sizeof input);
  SliceQwords slice;
  for (unsigned step = 1; step <= kSteps; ++step) {
    cutWindow(input, step, slice);
    countPatterns(engine, slice, std::make_index_sequence<N>{});
  }
  finishBlockShift(engine);
}

template <size_t... P>
inline uint64_t boundPatterns(const EngineState& engine, const uint64_t* window,
                              std::index_sequence<P...>) {
  return (uint64_t{0} + ... + countDiffering(window, engine.slot(P + 1)));
}

template <size_t N>
uint64_t wideBound(const EngineState& engine) {
  SliceQwords window;
  std::memcpy(window.data(), engine.window(), sizeof window);
  uint64_t total = 0;
  for (unsigned step = 1; step <= kSteps; ++step) {
    // Keeps the compiler from counting once and multiplying by 256.
    asm volatile("" : : "r"(window.data()) : "memory");
    total += boundPatterns(engine, window.data(), std::make_index_sequence<N>{});
  }
  return total;
}

constexpr std::array<Kernel, 8> kKernels = {wideKernel<5>,  wideKernel<6>, wideKernel<7>,
                                            wideKernel<8>,  wideKernel<9>, wideKernel<10>,
                                            wideKernel<11>, wideKernel<12>};
constexpr std::array<BoundCount, 8> kBounds = {wideBound<5>,  wideBound<6>, wideBound<7>,
                                               wideBound<8>,  wideBound<9>, wideBound<10>,
                                               wideBound<11>, wideBound<12>};

}  // namespace

namespace portable_kernels {
Kernel kernel(uint8_t n) {
  return n >= 5 && n <= 12 ? kKernels[n - 5] : nullptr;
}
BoundCount bound(uint8_t n) {
  return n >= 5 && n <= 12 ? kBounds[n - 5] : nullptr;
}
}  // namespace portable_kernels
