// The wide kernels for hosts with AVX2. A call first makes 64 copies of
// its input window, shifted down by 0..63 bits; the window of every step is
// then a run of quadwords in one copy, and no step shifts anything. Each
// image is counted against it by carry-save adders (Harley-Seal): eight XOR
// vectors are reduced to one "eights" vector, whose bytes are counted through
// a nibble lookup, and the carries left in ones, twos and fours are counted
// once at the end. The count of every step and pattern stays exact.
//
// Only the functions below carry the AVX2 target, so that nothing compiled
// for AVX2 can be shared with the rest of the program, which must still run
// on a host without it.
#include "engine/kernel_common.h"
#include "engine/kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <array>
#include <cstring>
#include <utility>

#define EV_AVX2 __attribute__((target("avx2,popcnt")))
#define EV_AVX2_INLINE __attribute__((target("avx2,popcnt"), always_inline)) inline

namespace {

constexpr size_t kVectors = kImageQwords / 4;  // 72 vectors of 256 bits

EV_AVX2_INLINE void carrySave(__m256i& high, __m256i& low, __m256i a, __m256i b, __m256i c) {
  const __m256i u = _mm256_xor_si256(a, b);
  high = _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(u, c));
  low = _mm256_xor_si256(u, c);
}

// Number of one bits of every byte, 0..8.
EV_AVX2_INLINE __m256i byteCounts(__m256i v) {
  const __m256i lookup = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                          0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_and_si256(v, lowNibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibble);
  return _mm256_add_epi8(_mm256_shuffle_epi8(lookup, lo), _mm256_shuffle_epi8(lookup, hi));
}

// Window vectors may start at any quadword; image vectors are aligned.
EV_AVX2_INLINE __m256i loadXor(const __m256i* window, const __m256i* image, size_t i) {
  return _mm256_xor_si256(_mm256_loadu_si256(window + i), _mm256_load_si256(image + i));
}

// Eight XOR vectors into the running ones, twos and fours; returns the eights.
EV_AVX2_INLINE __m256i addEight(const __m256i* window, const __m256i* image, size_t g,
                                __m256i& ones, __m256i& twos, __m256i& fours) {
  __m256i twosA, twosB, foursA, foursB, eights;
  carrySave(twosA, ones, ones, loadXor(window, image, g + 0), loadXor(window, image, g + 1));
  carrySave(twosB, ones, ones, loadXor(window, image, g + 2), loadXor(window, image, g + 3));
  carrySave(foursA, twos, twos, twosA, twosB);
  carrySave(twosA, ones, ones, loadXor(window, image, g + 4), loadXor(window, image, g + 5));
  carrySave(twosB, ones, ones, loadXor(window, image, g + 6), loadXor(window, image, g + 7));
  carrySave(foursB, twos, twos, twosA, twosB);
  carrySave(eights, fours, fours, foursA, foursB);
  return eights;
}

// Bits in which 72 window vectors and 72 image vectors differ. The vector
// units count the first 64 vectors by carry-save adders while the integer
// units count the last 8 quadword by quadword with the hardware popcount;
// interleaved, the two halves of the core work at the same time.
// Kept out of line: twelve inlined copies would no longer fit the
// decoded-instruction cache.
__attribute__((target("avx2,popcnt"), noinline)) uint16_t countDiffering(const __m256i* window,
                                                                         const __m256i* image) {
  constexpr size_t kVectorPart = 64;
  constexpr size_t kGroups = kVectorPart / 8;
  constexpr size_t kScalarQwords = 4 * (kVectors - kVectorPart);
  constexpr size_t kQwordsPerGroup = kScalarQwords / kGroups;
  static_assert(kGroups * kQwordsPerGroup <= kScalarQwords);
  const auto* windowQwords = reinterpret_cast<const uint64_t*>(window + kVectorPart);
  const auto* imageQwords = reinterpret_cast<const uint64_t*>(image + kVectorPart);
  auto scalarQword = [](const uint64_t* w, const uint64_t* u, size_t i) EV_AVX2 {
    uint64_t a, b;
    std::memcpy(&a, w + i, sizeof a);
    std::memcpy(&b, u + i, sizeof b);
    return static_cast<uint64_t>(_mm_popcnt_u64(a ^ b));
  };
  const __m256i zero = _mm256_setzero_si256();
  __m256i ones = zero;
  __m256i twos = zero;
  __m256i fours = zero;
  // At most 8 per byte and group, 8 groups: 64 per byte.
  __m256i eightsBytes = zero;
  uint64_t scalar = 0;
  for (size_t g = 0; g < kGroups; ++g) {
    eightsBytes =
        _mm256_add_epi8(eightsBytes, byteCounts(addEight(window, image, 8 * g, ones, twos, fours)));
    for (size_t i = 0; i < kQwordsPerGroup; ++i) {
      scalar += scalarQword(windowQwords, imageQwords, kQwordsPerGroup * g + i);
    }
  }
  for (size_t i = kGroups * kQwordsPerGroup; i < kScalarQwords; ++i) {
    scalar += scalarQword(windowQwords, imageQwords, i);
  }
  // 4 x fours + 2 x twos + ones: at most 56 per byte.
  __m256i rest = byteCounts(fours);
  rest = _mm256_add_epi8(rest, rest);
  rest = _mm256_add_epi8(rest, byteCounts(twos));
  rest = _mm256_add_epi8(rest, rest);
  rest = _mm256_add_epi8(rest, byteCounts(ones));
  const __m256i total = _mm256_add_epi64(_mm256_slli_epi64(_mm256_sad_epu8(eightsBytes, zero), 3),
                                         _mm256_sad_epu8(rest, zero));
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  return static_cast<uint16_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1) + scalar);
}

// Copy r (r = 0..63) holds the call's input window shifted down by r bits:
// its quadword k is input bits 64 k + r .. 64 k + r + 63. The window after
// step s starts at input bit 256 - s, so it is copy (256 - s) mod 64 from
// quadword (256 - s) div 64 on. A left shift by 64 gives 0 in AVX2, so r = 0
// needs no test.
EV_AVX2_INLINE void buildShiftedWindows(const uint16_t* input, ShiftedWindows& shifted) {
  uint64_t tail[5] = {};
  std::memcpy(tail, input + 4 * (kShiftedQwords - 4), 4 * sizeof(uint64_t));
  for (unsigned r = 0; r < 64; ++r) {
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(r));
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(64 - r));
    auto* copy = reinterpret_cast<__m256i*>(shifted.qwords.data() + r * kShiftedQwords);
    for (size_t i = 0; i < kShiftedQwords / 4 - 1; ++i) {
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 16 * i));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 16 * i + 4));
      _mm256_store_si256(
          copy + i, _mm256_or_si256(_mm256_srl_epi64(low, right), _mm256_sll_epi64(high, left)));
    }
    // The last four quadwords, with zeros above the input's top.
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail + 1));
    _mm256_store_si256(copy + kShiftedQwords / 4 - 1,
                       _mm256_or_si256(_mm256_srl_epi64(low, right), _mm256_sll_epi64(high, left)));
  }
}

EV_AVX2_INLINE const __m256i* windowAfter(const ShiftedWindows& shifted, unsigned step) {
  const unsigned offset = sourceBitOffset(step);
  return reinterpret_cast<const __m256i*>(shifted.qwords.data() + (offset % 64) * kShiftedQwords +
                                          offset / 64);
}

EV_AVX2_INLINE const __m256i* slotVectors(const EngineState& engine, size_t k) {
  return reinterpret_cast<const __m256i*>(engine.slot(k));
}

// The patterns unrolled at compile time: no loop over them, no test per step.
template <size_t P, size_t N>
EV_AVX2_INLINE void countPatterns(EngineState& engine, const __m256i* window) {
  addCount(engine.kernelStats[P], countDiffering(window, slotVectors(engine, P + 1)));
  if constexpr (P + 1 < N) countPatterns<P + 1, N>(engine, window);
}

template <size_t N>
EV_AVX2 void wideKernel(EngineState& engine) {
  startStats(engine, N);
  // The steps read the input window as it stood at the call's start; it is
  // moved into its end state only after the last step.
  buildShiftedWindows(engine.inputWindow(), engine.shifted);
  for (unsigned step = 1; step <= kSteps; ++step) {
    countPatterns<0, N>(engine, windowAfter(engine.shifted, step));
  }
  finishBlockShift(engine);
}

template <size_t P, size_t N>
EV_AVX2_INLINE uint64_t boundPatterns(const EngineState& engine, const __m256i* window) {
  const uint64_t count = countDiffering(window, slotVectors(engine, P + 1));
  if constexpr (P + 1 < N) {
    return count + boundPatterns<P + 1, N>(engine, window);
  } else {
    return count;
  }
}

template <size_t N>
EV_AVX2 uint64_t wideBound(const EngineState& engine) {
  const auto* window = reinterpret_cast<const __m256i*>(engine.window());
  uint64_t total = 0;
  for (unsigned step = 1; step <= kSteps; ++step) {
    // Keeps the compiler from counting once and multiplying by 256.
    asm volatile("" : : "r"(window) : "memory");
    total += boundPatterns<0, N>(engine, window);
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

namespace avx2_kernels {
bool built() {
  return true;
}
Kernel kernel(uint8_t n) {
  return n >= 5 && n <= 12 ? kKernels[n - 5] : nullptr;
}
BoundCount bound(uint8_t n) {
  return n >= 5 && n <= 12 ? kBounds[n - 5] : nullptr;
}
}  // namespace avx2_kernels

#else

namespace avx2_kernels {
bool built() {
  return false;
}
Kernel kernel(uint8_t) {
  return nullptr;
}
BoundCount bound(uint8_t) {
  return nullptr;
}
}  // namespace avx2_kernels

#endif
