// The FFT kernel's AVX2 build: the multiply-adds of spectra and taps, the
// finish of a block's counts, and the conversion of FFTW's bins to split
// spectra, with AVX2 and fused multiply-adds. The bins go in vectors of 8
// whose sums stay in registers over all partitions, and are written straight
// into what the inverse transforms read, converted as the plain build's
// conversions do, so the values are the same.
//
// Only the functions below carry the AVX2 target, so that nothing compiled
// for AVX2 can be shared with the rest of the program, which must still run
// on a host without it.
#include <algorithm>
#include <cmath>

#include "engine/fftw_adapter.h"
#include "engine/kernels_fft.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define EV_AVX2_FMA __attribute__((target("avx2,fma")))
#define EV_AVX2_FMA_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace {

struct Wide {
  __m256d lo, hi;  // lanes 0..3 and 4..7
};
EV_AVX2_FMA_INLINE Wide widen(__m256 v) {
  return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}
// Eight complex values (re, im) interleaved in single precision, ascending.
EV_AVX2_FMA_INLINE void storeComplex(float* z, __m256 re, __m256 im) {
  const __m256 lo = _mm256_unpacklo_ps(re, im);  // r0 i0 r1 i1 | r4 i4 r5 i5
  const __m256 hi = _mm256_unpackhi_ps(re, im);  // r2 i2 r3 i3 | r6 i6 r7 i7
  _mm256_storeu_ps(z, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(z + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}
// The same eight descending: value 7 first.
EV_AVX2_FMA_INLINE void storeComplexReversed(float* z, __m256 re, __m256 im) {
  const __m256 lo = _mm256_unpacklo_ps(re, im);
  const __m256 hi = _mm256_unpackhi_ps(re, im);
  // Four complex values each, last first.
  const __m256d upper = _mm256_castps_pd(_mm256_permute2f128_ps(lo, hi, 0x31));  // 4 5 6 7
  const __m256d lower = _mm256_castps_pd(_mm256_permute2f128_ps(lo, hi, 0x20));  // 0 1 2 3
  _mm256_storeu_ps(z, _mm256_castpd_ps(_mm256_permute4x64_pd(upper, 0x1B)));
  _mm256_storeu_ps(z + 8, _mm256_castpd_ps(_mm256_permute4x64_pd(lower, 0x1B)));
}
EV_AVX2_FMA_INLINE void storeBins(float* z, size_t k, size_t valid, __m256 re, __m256 im) {
  if (valid == 8) {
    storeComplex(z + 2 * k, re, im);
    return;
  }
  alignas(32) float t[16];
  storeComplex(t, re, im);
  std::copy_n(t, 2 * valid, z + 2 * k);
}
// Bins k..k+7 of the pair's complex input, in single precision as
// Convert::pack forms it: a + i b at bins k (those below n/2 + 1), and its
// mirror at bins n - k (those above n/2).
EV_AVX2_FMA_INLINE void storePair(float* z, size_t n, size_t k, __m256 ar, __m256 ai, __m256 br,
                                  __m256 bi) {
  // Z_k = (ar - bi) + i (ai + br); Z_(n-k) = (ar + bi) + i (br - ai).
  const __m256 p = _mm256_sub_ps(ar, bi), q = _mm256_add_ps(ai, br);
  const __m256 r = _mm256_add_ps(ar, bi), t = _mm256_sub_ps(br, ai);
  if (k + 8 <= n / 2) {
    storeComplex(z + 2 * k, p, q);
  } else {  // k == n/2: only bin n/2, its own mirror
    storeBins(z, k, 1, p, q);
    return;
  }
  if (k > 0) {
    storeComplexReversed(z + 2 * (n - k - 7), r, t);
  } else {  // bins 1..7 to n-1..n-7; bin 0 has no mirror
    alignas(32) float m[16];
    storeComplex(m, r, t);
    for (size_t i = 1; i < 8; ++i) {
      z[2 * (n - i)] = m[2 * i];
      z[2 * (n - i) + 1] = m[2 * i + 1];
    }
  }
}
// The sum of the squared magnitudes of bins k..k+7 in double precision,
// where every square of a float is exact.
EV_AVX2_FMA_INLINE __m256d addPower(__m256d power, __m256 re, __m256 im) {
  const Wide r = widen(re), i = widen(im);
  power = _mm256_fmadd_pd(r.lo, r.lo, power);
  power = _mm256_fmadd_pd(r.hi, r.hi, power);
  power = _mm256_fmadd_pd(i.lo, i.lo, power);
  return _mm256_fmadd_pd(i.hi, i.hi, power);
}
// The tail's bins 0 and n/2 (its last vector, n/2 a multiple of 8) leave
// the sums: their real parts go to edges, and the power of the others grows.
template <size_t G>
EV_AVX2_FMA_INLINE void takeEdges(size_t n, size_t k, __m256* re, __m256* im, __m256d* powers,
                                  float* edges) {
  const __m256 zero = _mm256_setzero_ps();
  for (size_t g = 0; g < G; ++g) {
    if (k == n / 2) {
      edges[2 * g + 1] = _mm256_cvtss_f32(re[g]);
      re[g] = im[g] = zero;
      continue;
    }
    if (k == 0) {
      edges[2 * g] = _mm256_cvtss_f32(re[g]);
      re[g] = _mm256_blend_ps(re[g], zero, 1);
      im[g] = _mm256_blend_ps(im[g], zero, 1);
    }
    powers[g] = addPower(powers[g], re[g], im[g]);
  }
}
// out[g] = sum over p of x[p] h[g], in the form that headSums (Pairs) or
// tailSums gives (kernels_fft.h), for inverse transforms of size n; with
// `power` (the tail), bins 0 and n/2 taken out as takeEdges does.
template <size_t G, size_t Stride, bool Pairs, typename R>
EV_AVX2_FMA void accumulateToTransforms(const float* const* x, size_t parts, const float* const* h,
                                        size_t n, R* const* out, double* power = nullptr,
                                        float* edges = nullptr) {
  static_assert(Stride % 8 == 0);
  const size_t bins = n / 2 + 1;
  __m256d powers[G];
  for (size_t g = 0; g < G; ++g) powers[g] = _mm256_setzero_pd();
  for (size_t k = 0; k < bins; k += 8) {
    __m256 re[G];
    __m256 im[G];
    for (size_t g = 0; g < G; ++g) re[g] = im[g] = _mm256_setzero_ps();
    for (size_t p = 0; p < parts; ++p) {
      const __m256 xr = _mm256_loadu_ps(x[p] + k);
      const __m256 xi = _mm256_loadu_ps(x[p] + Stride + k);
      for (size_t g = 0; g < G; ++g) {
        const float* taps = h[g] + tapIndex(parts, p, k, false);
        const __m256 hr = _mm256_loadu_ps(taps);
        const __m256 hi = _mm256_loadu_ps(taps + 8);
        re[g] = _mm256_fmadd_ps(xr, hr, _mm256_fnmadd_ps(xi, hi, re[g]));
        im[g] = _mm256_fmadd_ps(xr, hi, _mm256_fmadd_ps(xi, hr, im[g]));
      }
    }
    if (power) takeEdges<G>(n, k, re, im, powers, edges);
    const size_t valid = std::min<size_t>(8, bins - k);
    if constexpr (Pairs) {
      size_t g = 0;
      for (; g + 2 <= G; g += 2) storePair(out[g / 2], n, k, re[g], im[g], re[g + 1], im[g + 1]);
      if (g < G) storeBins(out[g / 2], k, valid, re[g], im[g]);
    } else {
      for (size_t g = 0; g < G; ++g) storeBins(out[g], k, valid, re[g], im[g]);
    }
  }
  if (power) {
    for (size_t g = 0; g < G; ++g) {
      alignas(32) double lanes[4];
      _mm256_store_pd(lanes, powers[g]);
      power[g] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }
  }
}

// The lanes of the finish's reductions: the largest residual, the sum, the
// lowest and the highest count.
struct FinishLanes {
  __m256d residual, sum, lowest, highest;
};
EV_AVX2_FMA_INLINE FinishLanes startLanes() {
  constexpr double kHalf = kImageBits / 2;
  return {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_set1_pd(kHalf), _mm256_set1_pd(-kHalf)};
}
EV_AVX2_FMA_INLINE void addLanes(FinishLanes& lanes, __m256d value) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d rounded = _mm256_round_pd(value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  lanes.residual =
      _mm256_max_pd(lanes.residual, _mm256_and_pd(_mm256_sub_pd(value, rounded), magnitude));
  lanes.sum = _mm256_add_pd(lanes.sum, rounded);  // a value that is not a number stays in the sum
  lanes.lowest = _mm256_min_pd(lanes.lowest, rounded);
  lanes.highest = _mm256_max_pd(lanes.highest, rounded);
}
EV_AVX2_FMA_INLINE double endLanes(const FinishLanes& lanes, KernelStats& stats) {
  constexpr double kHalf = kImageBits / 2;
  alignas(32) double r[4], s[4], lo[4], hi[4];
  _mm256_store_pd(r, lanes.residual);
  _mm256_store_pd(s, lanes.sum);
  _mm256_store_pd(lo, lanes.lowest);
  _mm256_store_pd(hi, lanes.highest);
  double largest = 0.0, total = 0.0, low = kHalf, high = -kHalf;
  for (size_t i = 0; i < 4; ++i) {
    largest = std::max(largest, r[i]);
    total += s[i];
    low = std::min(low, lo[i]);
    high = std::max(high, hi[i]);
  }
  if (!std::isfinite(total) || !(low >= -kHalf) || !(high <= kHalf)) return INFINITY;
  stats.sum = static_cast<uint32_t>(kBlockSamples * kHalf + total);
  stats.min = static_cast<uint16_t>(kHalf + low);
  stats.max = static_cast<uint16_t>(kHalf + high);
  return largest;
}
}  // namespace

namespace fft_avx2 {

bool built() {
  return true;
}

template <size_t G>
EV_AVX2_FMA void headSums(const float* const* x, const float* const* h, float* const* out) {
  accumulateToTransforms<G, kHeadStride, true>(x, kHeadParts, h, kHeadFft, out);
}
template <size_t G>
EV_AVX2_FMA void tailSums(const float* const* x, const float* const* h, float* const* out,
                          double* power, float* edges) {
  static_assert(kTailFft / 2 % 8 == 0);
  accumulateToTransforms<G, kTailStride, true>(x, kTailParts, h, kTailFft, out, power, edges);
}
EV_AVX2_FMA void tailBins(const float* const* x, const float* h, float* out) {
  accumulateToTransforms<1, kTailStride, false>(x, kTailParts, &h, kTailFft, &out);
}
EV_AVX2_FMA double finish(const float* head, const double* tail, KernelStats& stats) {
  FinishLanes lanes = startLanes();
  for (size_t t = 0; t < kBlockSamples; t += 4)
    addLanes(lanes,
             _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(head + t)), _mm256_loadu_pd(tail + t)));
  return endLanes(lanes, stats);
}

EV_AVX2_FMA double finishPair(const float* out, const double* tailA, const double* tailB,
                              KernelStats& a, KernelStats& b) {
  FinishLanes first = startLanes();
  FinishLanes second = startLanes();
  const __m256i byPattern = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (size_t t = 0; t < kBlockSamples; t += 4) {
    // f0 s0 f1 s1 f2 s2 f3 s3 -> f0 f1 f2 f3 | s0 s1 s2 s3
    const __m256 v = _mm256_permutevar8x32_ps(_mm256_loadu_ps(out + 2 * t), byPattern);
    const __m256d f = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
    const __m256d g = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
    addLanes(first, _mm256_add_pd(f, _mm256_loadu_pd(tailA + t)));
    addLanes(second, _mm256_add_pd(g, _mm256_loadu_pd(tailB + t)));
  }
  return std::max(endLanes(first, a), endLanes(second, b));
}

EV_AVX2_FMA void addEdges(const float* y, const float* edges, double* first, double* second) {
  // y: first's and second's outputs interleaved; their edges (dc, nyquist)
  // as lanes alternating in sign, t's parity.
  const __m256d a = _mm256_setr_pd(double{edges[0]} + edges[1], double{edges[0]} - edges[1],
                                   double{edges[0]} + edges[1], double{edges[0]} - edges[1]);
  const __m256d b = _mm256_setr_pd(double{edges[2]} + edges[3], double{edges[2]} - edges[3],
                                   double{edges[2]} + edges[3], double{edges[2]} - edges[3]);
  const __m256i byPattern = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (size_t t = 0; t < kTailSize; t += 4) {
    const __m256 v = _mm256_permutevar8x32_ps(_mm256_loadu_ps(y + 2 * t), byPattern);
    _mm256_storeu_pd(first + t, _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), a));
    _mm256_storeu_pd(second + t, _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), b));
  }
}

}  // namespace fft_avx2

namespace fftw_adapter {

EV_AVX2_FMA void splitAvx2(const float* b, size_t n, float* re, float* im) {
  Convert::split(b, n, re, im);
}
EV_AVX2_FMA void splitAvx2(const double* b, size_t n, float* re, float* im) {
  Convert::split(b, n, re, im);
}

}  // namespace fftw_adapter

#else

// Never called: built() tells the kernel to keep to its plain build.
namespace fft_avx2 {
bool built() {
  return false;
}
template <size_t G>
void headSums(const float* const*, const float* const*, float* const*) {}
template <size_t G>
void tailSums(const float* const*, const float* const*, float* const*, double*, float*) {}
void tailBins(const float* const*, const float*, float*) {}
void addEdges(const float*, const float*, double*, double*) {}
double finish(const float*, const double*, KernelStats&) {
  return INFINITY;
}
double finishPair(const float*, const double*, const double*, KernelStats&, KernelStats&) {
  return INFINITY;
}
}  // namespace fft_avx2

namespace fftw_adapter {
void splitAvx2(const float* b, size_t n, float* re, float* im) {
  Convert::split(b, n, re, im);
}
void splitAvx2(const double* b, size_t n, float* re, float* im) {
  Convert::split(b, n, re, im);
}
}  // namespace fftw_adapter

#endif

// Every group the schedule hands over: 1..4 patterns for the head, 1..6 for
// the tail's passes.
namespace fft_avx2 {
static_assert(kTailPass == 6);
template void headSums<1>(const float* const*, const float* const*, float* const*);
template void headSums<2>(const float* const*, const float* const*, float* const*);
template void headSums<3>(const float* const*, const float* const*, float* const*);
template void headSums<4>(const float* const*, const float* const*, float* const*);
template void tailSums<1>(const float* const*, const float* const*, float* const*, double*, float*);
template void tailSums<2>(const float* const*, const float* const*, float* const*, double*, float*);
template void tailSums<3>(const float* const*, const float* const*, float* const*, double*, float*);
template void tailSums<4>(const float* const*, const float* const*, float* const*, double*, float*);
template void tailSums<5>(const float* const*, const float* const*, float* const*, double*, float*);
template void tailSums<6>(const float* const*, const float* const*, float* const*, double*, float*);
}  // namespace fft_avx2
