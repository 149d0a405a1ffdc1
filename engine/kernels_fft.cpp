// The exact FFT correlation kernel for 1..12 patterns.
//
// In +-1 form (a bit x becomes 1 - 2x) the disagreements of window and image
// at a step are (18,432 - C) / 2, where C is the sum of the 18,432 products of
// window and image values. Seen over the run, C at step s of block B is
// sample m = 256 (B - 1) + s of the input bit stream convolved with the
// image: C(m) = sum over j of b[j] a(m - j), the newest bit being a(m). Every
// block brings 256 new input samples and asks for 256 outputs: a partitioned
// convolution (overlap-save), in two sizes.
// - The head: taps 0..2,047 in 8 partitions of 256. Every block's input,
//   with the block before it, is transformed once by a real FFT of 512 into
//   a delay line; per pattern Y = sum over p of X_(B-p) H_p, summed in the
//   frequency domain, and one inverse FFT, whose second half holds the 256
//   outputs in step order.
// - The tail: taps 2,048..18,431 in 8 partitions of 2,048, transforms of
//   4,096, one frame of 2,048 outputs every 8 blocks. Its taps start one
//   frame back, so a frame's tail output needs only input that is complete
//   when the frame begins: its first block computes it, up to four patterns
//   in one pass over the delay line. Past six patterns they fall in two
//   groups whose frames begin 4 blocks apart, so that no block carries the
//   tail of all.
// The taps are scaled by -1/(2 m) for a transform of m (powers of two, so
// exactly), so that the inverse transforms give -C/2 directly, and a count
// is 9,216 plus that value rounded to the nearest integer. C is always even
// (18,432 products of +-1), so -C/2 is an integer: a value is counted right
// while its error stays below 1/2.
//
// The error, in the unit of the values themselves, that is in disagreement
// counts (-C/2; C in the unit of one product): a value is counted right when
// its error is below 1/2. The head's transforms of the input and its inverse
// transforms run in single precision (u_s = 2^-24), the tail's and every
// transform of taps in double (u_d = 2^-53); all spectra are kept in single
// precision, and the products of spectra are summed in single precision.
// Sizes: transforms of m (head 512, tail 4,096) over P partitions (8, 8);
// k = log2 m (9, 12). Value ranges, exact: an input frame x of m values +-1
// has a spectrum X with |X_k| <= m and ||X||_2 = sqrt(m) ||x||_2 = m; a
// partition h of m/2 taps of magnitude 1/(2m) has ||H||_2 = sqrt(m)
// ||h||_2 = 0.3536; a circular output value is a sum of P m/2 terms +-1/2,
// |y_t| <= 1,024 (head) or 8,192 (tail), so ||y||_2 <= sqrt(m) max |y_t| =
// 23,170 or 524,288. The unnormalised inverse gives y_t = sum over all m
// bins k of Y_k w^(kt), |w| = 1, so an error dY in the bins moves every
// single output by at most sum over k of |dY_k|; and sum over k of
// |X_k| |H_k| <= ||X||_2 ||H||_2 (Cauchy-Schwarz). With
//   S = P ||X||_2 ||H||_2 = 1,448 (head), 11,585 (tail):
// - keeping X and H in single precision (each component rounded, so
//   |dX_k| <= u_s |X_k|): at most (2 u_s + u_s^2) S = 0.00017 (head),
//   0.0014 (tail);
// - the sums of P complex products: each component is a chain of roundings,
//   two fused multiply-adds a partition in the AVX2 build, at most four in
//   the portable one, so its error is at most gamma_n times the sum of the
//   terms' magnitudes (gamma_n = n u / (1 - n u), Higham, Accuracy and
//   Stability of Numerical Algorithms, 2nd ed., 3.1), with n = 4P taken for
//   both builds; per bin sqrt(2) gamma_4P sum over p of |X_p,k| |H_p,k|, in
//   all at most sqrt(2) gamma_4P S = 0.0039 (head), 0.0313 (tail), half
//   that with the AVX2 build's 2P;
// - a head pair's complex input Y_a + i Y_b, each component one rounded sum
//   or difference: at most 2 sqrt(2) u_s S = 0.00024;
// - the transforms: an FFT of size 2^k computed in precision u has a
//   relative l2 error of at most k eta / (1 - k eta), eta = mu + gamma_4
//   (sqrt(2) + mu), mu the error of its weights (Higham, 24.2, for the
//   radix-2 Cooley-Tukey FFT; eta = 6.66 u). Into the output: the forward
//   transform of X at most k eta S = 0.0052 (head, single), 1.0e-10 (tail),
//   and of H 1e-11 and 1.0e-10 (both double); the inverse, norm-wise,
//   k eta ||y||_2 = 0.083 (head, single; the pair's complex transform at
//   most sqrt(2) times that, 0.117), 4.7e-9 (tail, double);
// - the head and tail values, at most 9,216 in magnitude, added in double:
//   below 1e-12.
// In all at most 0.159 (the AVX2 build 0.142), over 3 times below 1/2:
// every count is exact. This holds for any data (it uses only the ranges
// above); the largest residual met in the tests and benchmarks is about
// 1e-4. The bound leans on the rounding model of IEEE arithmetic and on
// FFTW's error being within the radix-2 bound (its algorithms are not
// exactly that one: the double transforms have a margin of 10^6 for it, the
// single ones of 3), so every block still checks its largest residual
// |x - round(x)|: above kResidualLimit (0.25) the block is counted again by
// bit counting and the event counted (fftFallbackBlocks; a test that meets
// one fails).
//
// The delay lines must hold exactly the spectra of what the bit-level
// kernels would see. The kernel keeps a copy of the window it left behind
// and of the images it transformed; when the work array differs from them at
// a call (a run start with a leftover window, new images, a test or the
// performance test writing into the array) everything is rebuilt from the
// work array before the block is counted (prepareFftKernel does it at a run
// start, so that the run's first block costs what the others do).
//
// No vector flags of ours: FFTW picks its own vector code at run time, and
// the multiply-adds have a portable build and an AVX2 one chosen at run time.
#include <fftw3.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/kernel_common.h"
#include "engine/kernels.h"

namespace {

// The head: 8 partitions of 256 taps (taps 0..2,047), transforms of 512,
// every block.
constexpr size_t kHeadSize = 256;
constexpr size_t kHeadFft = 2 * kHeadSize;
constexpr size_t kHeadParts = 8;
constexpr size_t kHeadStride = 264;  // 257 bins rounded up to 8 floats
// The tail: 8 partitions of 2,048 taps (taps 2,048..18,431), transforms of
// 4,096, one frame of 2,048 outputs every 8 blocks. Its first taps lie one
// frame back, so a frame's whole tail output can be computed in its first
// block, from input complete by then. The patterns fall in up to two
// groups, whose frames begin 4 blocks apart, so that no block carries the
// tail of more than six patterns.
constexpr size_t kTailSize = 2048;
constexpr size_t kTailFft = 2 * kTailSize;
constexpr size_t kTailParts = 8;
constexpr size_t kTailStride = 2056;                       // 2,049 bins rounded up to 8 floats
constexpr size_t kTailBlocks = kTailSize / kBlockSamples;  // 8
constexpr size_t kTailDelay = 1;                           // frames
constexpr size_t kGroupPatterns = 6;
constexpr size_t kGroups = 2;
constexpr std::array<int64_t, kGroups> kGroupStart = {0, 4};  // blocks
// The patterns counted in one pass over a delay line.
constexpr size_t kTailPass = 4;
static_assert(kGroups * kGroupPatterns >= kImageSlots);
static_assert(kHeadParts * kHeadSize == kTailDelay * kTailSize);
static_assert(kHeadParts * kHeadSize + kTailParts * kTailSize == kImageBits);
// The oldest input a rebuild transforms, the second group's frame -9 (see
// FftState::rebuild), ends at or below the input window's top bit.
static_assert(kBlockSamples * (kTailBlocks * (kTailParts + 1) - 4 - 7) + kTailSize <=
              kInputWords * 16);
static_assert(kHeadSize == kBlockSamples);

// Tap scales (powers of two, so exact) that make the inverse transforms
// give -C/2 directly: an unnormalised inverse of size m multiplies by m.
constexpr double kHeadScale = -1.0 / (2.0 * kHeadFft);
constexpr double kTailScale = -1.0 / (2.0 * kTailFft);
// Half the distance at which a count could round to its neighbour, and
// above the error bound.
constexpr double kResidualLimit = 0.25;
static_assert(kFftErrorBound < kResidualLimit && kResidualLimit < 0.5);
constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer

// The +-1 values of a byte's bits, the most significant first.
template <typename R>
constexpr std::array<std::array<R, 8>, 256> byteValues() {
  std::array<std::array<R, 8>, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned i = 0; i < 8; ++i) table[b][i] = ((b >> (7 - i)) & 1u) ? R{-1} : R{1};
  }
  return table;
}
template <typename R>
constexpr std::array<std::array<R, 8>, 256> kByteValues = byteValues<R>();

// The taps of a pattern are kept so that the multiply-adds read them as one
// stream: for every 8 bins, the real parts of partition 0, its imaginary
// parts, then those of partition 1, and so on. This is where real part
// (im = false) or imaginary part of bin k of partition p lies.
constexpr size_t tapIndex(size_t parts, size_t p, size_t k, bool im) {
  return ((k / 8) * parts + p) * 16 + (im ? 8 : 0) + k % 8;
}
// A split spectrum (re, then im at `stride`) of partition p into that layout.
inline void interleaveTaps(const float* spectrum, size_t stride, size_t parts, size_t p,
                           float* taps) {
  for (size_t k = 0; k < stride; ++k) {
    taps[tapIndex(parts, p, k, false)] = spectrum[k];
    taps[tapIndex(parts, p, k, true)] = spectrum[stride + k];
  }
}

inline unsigned bitAt(const uint16_t* words, size_t j) {
  return (words[j / 16] >> (j % 16)) & 1u;
}

template <typename T>
struct Buffer {
  T* data = nullptr;
  explicit Buffer(size_t count) {
    data = static_cast<T*>(fftw_malloc(count * sizeof(T)));
    if (!data) throw std::bad_alloc();
    std::fill_n(data, count, T{0});
  }
  ~Buffer() { fftw_free(data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
};
// Transforms and outputs in double precision; stored spectra in single.
using RealBuffer = Buffer<double>;
using BinBuffer = Buffer<float>;

// FFTW in both precisions: the head's transforms run in single precision,
// the tail's and every tap transform in double.
template <typename R>
struct Fftw;
template <>
struct Fftw<double> {
  using Plan = fftw_plan;
  using Complex = fftw_complex;
  static Plan r2c(int n, double* in, Complex* out, unsigned flags) {
    return fftw_plan_dft_r2c_1d(n, in, out, flags);
  }
  static Plan c2r(int n, Complex* in, double* out, unsigned flags) {
    return fftw_plan_dft_c2r_1d(n, in, out, flags);
  }
  static Plan c2c(int n, Complex* in, Complex* out, unsigned flags) {
    return fftw_plan_dft_1d(n, in, out, FFTW_BACKWARD, flags);
  }
  static void execute(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
  static void execute(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
  static void execute(Plan p, Complex* in, Complex* out) { fftw_execute_dft(p, in, out); }
  static void destroy(Plan p) { fftw_destroy_plan(p); }
  static void forget() { fftw_forget_wisdom(); }
};
template <>
struct Fftw<float> {
  using Plan = fftwf_plan;
  using Complex = fftwf_complex;
  static Plan r2c(int n, float* in, Complex* out, unsigned flags) {
    return fftwf_plan_dft_r2c_1d(n, in, out, flags);
  }
  static Plan c2r(int n, Complex* in, float* out, unsigned flags) {
    return fftwf_plan_dft_c2r_1d(n, in, out, flags);
  }
  static Plan c2c(int n, Complex* in, Complex* out, unsigned flags) {
    return fftwf_plan_dft_1d(n, in, out, FFTW_BACKWARD, flags);
  }
  static void execute(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
  static void execute(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
  static void execute(Plan p, Complex* in, Complex* out) { fftwf_execute_dft(p, in, out); }
  static void destroy(Plan p) { fftwf_destroy_plan(p); }
  static void forget() { fftwf_forget_wisdom(); }
};

// FFTW's planner: plans estimated (FFTW_ESTIMATE). Measured plans
// (FFTW_MEASURE, each limited to 2 ms of measuring) were no faster a block
// for these sizes, cost a program start 14 ms, and left each plan to the
// timing noise of its moment; measuring without a limit held a start for
// over half a second. They are made once for the process (plansFor), not
// for every kernel state.
constexpr unsigned kPlanning = FFTW_ESTIMATE;

// The plans of one transform size and precision, made once in the process
// and shared by every kernel state, each executing them on arrays of its own
// (FFTW's new-array execution: all arrays come from fftw_malloc, so are
// aligned alike). forgetFftPlans drops them; a state still holding them
// keeps them.
template <typename R>
struct Plans {
  using Plan = typename Fftw<R>::Plan;
  Plan forward = nullptr;
  Plan inverse = nullptr;
  Plan pair = nullptr;
  Plans() = default;
  Plans(const Plans&) = delete;
  Plans& operator=(const Plans&) = delete;
  ~Plans() {
    for (Plan plan : {forward, inverse, pair})
      if (plan) Fftw<R>::destroy(plan);
  }
};
std::mutex& planMutex() {
  static std::mutex mutex;
  return mutex;
}
// By size: the head's (with the pair inverse) and the tail's.
template <typename R>
std::array<std::shared_ptr<const Plans<R>>, 2>& planCache() {
  static std::array<std::shared_ptr<const Plans<R>>, 2> cache;
  return cache;
}
template <typename R>
std::shared_ptr<const Plans<R>> plansFor(size_t n, R* real, typename Fftw<R>::Complex* bins,
                                         typename Fftw<R>::Complex* pairIn,
                                         typename Fftw<R>::Complex* pairOut) {
  const std::lock_guard<std::mutex> lock(planMutex());
  std::shared_ptr<const Plans<R>>& cached = planCache<R>()[n == kHeadFft ? 0 : 1];
  if (!cached || (pairIn && !cached->pair)) {
    auto plans = std::make_shared<Plans<R>>();
    const int size = static_cast<int>(n);
    plans->forward = Fftw<R>::r2c(size, real, bins, kPlanning);
    plans->inverse = Fftw<R>::c2r(size, bins, real, kPlanning);
    if (pairIn) plans->pair = Fftw<R>::c2c(size, pairIn, pairOut, kPlanning);
    if (!plans->forward || !plans->inverse || (pairIn && !plans->pair)) throw std::bad_alloc();
    cached = std::move(plans);
  }
  return cached;
}

// The conversions between FFTW's interleaved bins (of R) and the split
// single precision spectra; split also has a build for AVX2 chosen at run
// time (it only converts, so both give the same values).
struct Convert {
  // interleaved bins 0..n/2 -> split re[], im[]
  template <typename R>
  __attribute__((always_inline)) static inline void split(const R* b, size_t n, float* re,
                                                          float* im) {
    for (size_t k = 0; k <= n / 2; ++k) {
      re[k] = static_cast<float>(b[2 * k]);
      im[k] = static_cast<float>(b[2 * k + 1]);
    }
  }
  template <typename R>
  __attribute__((always_inline)) static inline void join(const float* re, const float* im, size_t n,
                                                         R* b) {
    for (size_t k = 0; k <= n / 2; ++k) {
      b[2 * k] = static_cast<R>(re[k]);
      b[2 * k + 1] = static_cast<R>(im[k]);
    }
  }
  // The complex input a + i b of two real signals' split spectra, in single
  // precision, as the AVX2 build forms it (storePair).
  __attribute__((always_inline)) static inline void pack(const float* ar, const float* ai,
                                                         const float* br, const float* bi, size_t n,
                                                         float* z) {
    for (size_t k = 0; k <= n / 2; ++k) {
      z[2 * k] = ar[k] - bi[k];
      z[2 * k + 1] = ai[k] + br[k];
    }
    for (size_t k = n / 2 + 1; k < n; ++k) {
      const size_t m = n - k;
      z[2 * k] = ar[m] + bi[m];
      z[2 * k + 1] = br[m] - ai[m];
    }
  }
};
template <typename R>
void splitPlain(const R* b, size_t n, float* re, float* im) {
  Convert::split(b, n, re, im);
}
#if defined(__x86_64__) || defined(__i386__)
template <typename R>
__attribute__((target("avx2,fma"))) void splitAvx2(const R* b, size_t n, float* re, float* im) {
  Convert::split(b, n, re, im);
}
#else
template <typename R>
void splitAvx2(const R* b, size_t n, float* re, float* im) {
  Convert::split(b, n, re, im);
}
#endif

// The AVX2 build, unless a test asks for the plain one (useFftPlainBuild).
std::atomic<bool> plainBuildForced{false};
bool hasAvx2();

// A real transform of `size` in precision R and its inverse, between `size`
// reals and split bins (re, then im at `stride`). FFTW works on interleaved
// bins; the split form is made here, which is cheaper than FFTW's own split
// interface.
template <typename R>
struct Transform {
  using Complex = typename Fftw<R>::Complex;
  size_t size;
  size_t stride;
  Complex* bins;
  Complex* pairIn = nullptr;
  Complex* pairOut = nullptr;
  std::shared_ptr<const Plans<R>> plans;
  bool avx2 = hasAvx2();  // the conversions in their AVX2 build
  // `pairs`: also the complex inverse that toRealPair uses (the head's).
  Transform(size_t n, size_t s, R* real, bool pairs) : size(n), stride(s) {
    bins = static_cast<Complex*>(fftw_malloc((n / 2 + 1) * sizeof(Complex)));
    if (!bins) throw std::bad_alloc();
    if (pairs) {
      pairIn = static_cast<Complex*>(fftw_malloc(n * sizeof(Complex)));
      pairOut = static_cast<Complex*>(fftw_malloc(n * sizeof(Complex)));
      if (!pairIn || !pairOut) throw std::bad_alloc();
    }
    plans = plansFor<R>(n, real, bins, pairIn, pairOut);
  }
  ~Transform() {
    fftw_free(bins);
    fftw_free(pairIn);
    fftw_free(pairOut);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  // real -> split spectrum
  void toSpectrum(R* real, float* spectrum) const {
    Fftw<R>::execute(plans->forward, real, bins);
    (avx2 ? splitAvx2<R> : splitPlain<R>)(bins[0], size, spectrum, spectrum + stride);
  }
  // Two split spectra of real signals a and b -> a in first[], b in second[]
  // (elements size / 2 .. size - 1 of each, unnormalised), by one complex
  // inverse of a + i b.
  void toRealPair(const float* a, const float* b, R* first,
                  R* second) const requires std::is_same_v<R, float> {
    Convert::pack(a, a + stride, b, b + stride, size, pairIn[0]);
    Fftw<R>::execute(plans->pair, pairIn, pairOut);
    for (size_t t = 0; t < size / 2; ++t) {
      first[t] = pairOut[size / 2 + t][0];
      second[t] = pairOut[size / 2 + t][1];
    }
  }
  // split spectrum -> real (unnormalised)
  void toReal(const float* spectrum, R* real) const {
    Convert::join(spectrum, spectrum + stride, size, bins[0]);
    Fftw<R>::execute(plans->inverse, bins, real);
  }
  // The same from bins already interleaved in `in` (aligned as FFTW's own
  // arrays; it is overwritten).
  void binsToReal(R* in, R* real) const {
    Fftw<R>::execute(plans->inverse, reinterpret_cast<Complex*>(in), real);
  }
  // A pair's complex input `in` (see toRealPair) -> its outputs size / 2 ..
  // size - 1, the two patterns' values interleaved.
  const R* pairToReal(R* in) const {
    Fftw<R>::execute(plans->pair, reinterpret_cast<Complex*>(in), pairOut);
    return pairOut[size / 2];
  }
};

}  // namespace

struct FftState {
  uint8_t patterns;
  bool avx2;                  // the multiply-adds in their AVX2 build
  RealBuffer real{kTailFft};  // the tail's and the taps' transforms
  BinBuffer headReal{kHeadFft};
  BinBuffer headSums{4 * 2 * kHeadStride};          // up to 4 patterns, single precision
  BinBuffer tailSums{kTailPass * 2 * kTailStride};  // a pass's patterns
  // The AVX2 build's sums as the inverse transforms take them: the head's
  // two pairs, and the tail's pass, a pattern every 2 * kTailStride
  // doubles (a multiple of 64 bytes, so aligned as FFTW's arrays).
  BinBuffer headPairs{2 * 2 * kHeadFft};
  RealBuffer tailBins{kTailPass * 2 * kTailStride};
  Transform<float> head{kHeadFft, kHeadStride, headReal.data, true};
  Transform<double> headTaps512{kHeadFft, kHeadStride, real.data, false};
  Transform<double> tail{kTailFft, kTailStride, real.data, false};
  // Head delay line: spectra of the last kHeadParts blocks with the block before
  // each, a ring whose newest entry is at headNewest.
  BinBuffer headDelay{kHeadParts * 2 * kHeadStride};
  size_t headNewest = 0;
  // Taps of pattern q in the interleaved layout (see tapIndex), kHeadParts *
  // 2 * kHeadStride floats each.
  BinBuffer headTaps;
  // Tail delay lines, one a group: the spectrum of the group's frame E at
  // E mod 8, the newest kTailParts of them.
  BinBuffer tailDelay{kGroups * kTailParts * 2 * kTailStride};
  BinBuffer tailTaps;  // the same for the tail
  // The tail's share of every output of the pattern's current frame.
  RealBuffer tailOut;
  // Blocks since the last rebuild.
  int64_t block = 0;
  std::vector<uint16_t> window;  // the window the last call left behind
  std::vector<uint16_t> images;  // slots 1..patterns as transformed
  bool primed = false;
  uint64_t fallbacks = 0;
  double largestResidual = 0.0;

  explicit FftState(uint8_t n)
      : patterns(n),
        avx2(hasAvx2()),
        headTaps(size_t{n} * kHeadParts * 2 * kHeadStride),
        tailTaps(size_t{n} * kTailParts * 2 * kTailStride),
        tailOut(size_t{n} * kTailSize) {}

  float* headEntry(size_t age) {
    return headDelay.data + ((headNewest + kHeadParts - age) % kHeadParts) * 2 * kHeadStride;
  }
  float* tailEntry(size_t group, int64_t frame) {
    const auto parts = static_cast<int64_t>(kTailParts);
    const auto at = static_cast<size_t>(((frame % parts) + parts) % parts);
    return tailDelay.data + (group * kTailParts + at) * 2 * kTailStride;
  }
  // Pattern q's group: the first ceil(n / groups) patterns, then the rest.
  size_t groups() const { return (patterns + kGroupPatterns - 1) / kGroupPatterns; }
  size_t groupOf(size_t q) const { return q < (patterns + groups() - 1) / groups() ? 0 : 1; }
  // Frame and phase of `group` at block b.
  static int64_t frameOf(size_t group, int64_t b) {
    const int64_t from = b - kGroupStart[group];
    return (from >= 0 ? from : from - static_cast<int64_t>(kTailBlocks) + 1) /
           static_cast<int64_t>(kTailBlocks);
  }
  static size_t phaseOf(size_t group, int64_t b) {
    return static_cast<size_t>(b - kGroupStart[group] -
                               frameOf(group, b) * static_cast<int64_t>(kTailBlocks));
  }
  float* headTapsOf(size_t q) { return headTaps.data + q * kHeadParts * 2 * kHeadStride; }
  float* tailTapsOf(size_t q) { return tailTaps.data + q * kTailParts * 2 * kTailStride; }
  double* tailOutOf(size_t q) { return tailOut.data + q * kTailSize; }

  // The spectrum of input bits [offset, offset + size) in stream order (the
  // newest, lowest bit last) as +-1 values.
  // Offsets are whole words: the words are read from the top down, each
  // byte through a table of its 8 values, most significant bit first.
  template <typename R>
  void transformInput(const Transform<R>& t, R* work, const uint16_t* input, size_t offset,
                      float* spectrum) {
    const uint16_t* word = input + (offset + t.size) / 16;
    R* out = work;
    for (size_t w = 0; w < t.size / 16; ++w) {
      const unsigned value = *--word;
      std::memcpy(out, kByteValues<R>[value >> 8].data(), 8 * sizeof(R));
      std::memcpy(out + 8, kByteValues<R>[value & 0xFF].data(), 8 * sizeof(R));
      out += 16;
    }
    t.toSpectrum(work, spectrum);
  }
  void transformHeadInput(const uint16_t* input, size_t offset, float* spectrum) {
    transformInput(head, headReal.data, input, offset, spectrum);
  }
  void transformTailInput(const uint16_t* input, size_t offset, float* spectrum) {
    transformInput(tail, real.data, input, offset, spectrum);
  }
  // The spectrum of size / 2 taps from image bit `first` on, scaled, then zeros.
  void transformTaps(const Transform<double>& t, const uint16_t* image, size_t first, double scale,
                     float* spectrum) {
    for (size_t k = 0; k < t.size; ++k) {
      real.data[k] =
          k < t.size / 2 ? scale * (1.0 - 2.0 * static_cast<double>(bitAt(image, first + k))) : 0.0;
    }
    t.toSpectrum(real.data, spectrum);
  }

  void rebuildTaps(const EngineState& engine) {
    for (size_t q = 0; q < patterns; ++q) {
      const uint16_t* image = engine.slot(q + 1);
      for (size_t p = 0; p < kHeadParts; ++p) {
        transformTaps(headTaps512, image, p * kHeadSize, kHeadScale, headSums.data);
        interleaveTaps(headSums.data, kHeadStride, kHeadParts, p, headTapsOf(q));
      }
      for (size_t j = 0; j < kTailParts; ++j) {
        transformTaps(tail, image, kHeadParts * kHeadSize + j * kTailSize, kTailScale,
                      tailSums.data);
        interleaveTaps(tailSums.data, kTailStride, kTailParts, j, tailTapsOf(q));
      }
    }
    images.assign(engine.slot(1), engine.slot(1) + size_t{patterns} * kImageWords);
  }

  bool imagesChanged(const EngineState& engine) const {
    return images.size() != size_t{patterns} * kImageWords ||
           std::memcmp(images.data(), engine.slot(1), images.size() * sizeof(uint16_t)) != 0;
  }
  bool windowChanged(const EngineState& engine) const {
    return !primed ||
           std::memcmp(window.data(), engine.window(), kImageWords * sizeof(uint16_t)) != 0;
  }

  void tailFrame(size_t group, int64_t frame);
  // Everything that depends on the window, from the window as it stands,
  // for a call that is block 0 of frame 0; headNewest has already moved.
  void rebuild(const EngineState& engine) {
    if (imagesChanged(engine)) rebuildTaps(engine);
    for (size_t age = 1; age < kHeadParts; ++age)
      transformHeadInput(engine.inputWindow(), age * kHeadSize, headEntry(age));
    // Each group's frames before the one block 0 lies in, and the tail of
    // that frame. Frame E of a group starting at block o covers blocks
    // 8 E + o .. 8 E + o + 7, and block -k lies at input bits 256 k ... For
    // a group whose frame begins at block 0 the block itself transforms the
    // newest and counts the tail.
    for (size_t g = 0; g < groups(); ++g) {
      const int64_t current = frameOf(g, 0);
      const bool begins = phaseOf(g, 0) == 0;
      for (int64_t e = current - (begins ? 2 : 1); e >= current - static_cast<int64_t>(kTailParts);
           --e) {
        const int64_t newestBlock = static_cast<int64_t>(kTailBlocks) * e + kGroupStart[g] +
                                    static_cast<int64_t>(kTailBlocks) - 1;
        const auto offset = static_cast<size_t>(-newestBlock) * kBlockSamples;
        transformTailInput(engine.inputWindow(), offset, tailEntry(g, e));
      }
      if (!begins) tailFrame(g, current);
    }
    block = 0;
    window.assign(engine.window(), engine.window() + kImageWords);
    primed = true;
  }
};

void FftStateDeleter::operator()(FftState* state) const {
  delete state;
}

namespace {

// out[g] = sum over p of x[p] h[g] (partition p), for G patterns, each input
// spectrum loaded once for all G. The sums grow in a local array, which
// nothing else can alias, so that the loop over the bins vectorises.
template <size_t G, size_t Stride, typename Sum>
void accumulatePlain(const float* const* x, size_t parts, const float* const* h, Sum* out) {
  alignas(64) Sum re[G][Stride] = {};
  alignas(64) Sum im[G][Stride] = {};
  for (size_t p = 0; p < parts; ++p) {
    const float* xr = x[p];
    const float* xi = xr + Stride;
    for (size_t g = 0; g < G; ++g) {
      for (size_t k0 = 0; k0 < Stride; k0 += 8) {
        const float* hr = h[g] + tapIndex(parts, p, k0, false);
        const float* hi = hr + 8;
        for (size_t i = 0; i < 8; ++i) {
          const size_t k = k0 + i;
          const Sum a = xr[k], b = xi[k], c = hr[i], d = hi[i];
          re[g][k] += a * c - b * d;
          im[g][k] += a * d + b * c;
        }
      }
    }
  }
  for (size_t g = 0; g < G; ++g) {
    std::copy_n(re[g], Stride, out + 2 * g * Stride);
    std::copy_n(im[g], Stride, out + 2 * g * Stride + Stride);
  }
}

#if defined(__x86_64__) || defined(__i386__)
bool hasAvx2() {
  __builtin_cpu_init();
  return !plainBuildForced && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#else
bool hasAvx2() {
  return false;
}
#endif

// The same sums with AVX2 and fused multiply-adds, chosen at run time where
// the processor has them (the error bound above holds for both). The bins go
// in vectors of 8 whose sums stay in registers over all partitions, and are
// written straight into what the inverse transforms of size n read,
// converted to double as the plain build's conversions do, so the values
// are the same. With Pairs, out[i] for i < G / 2 is the
// complex input a + i b of patterns 2 i and 2 i + 1 (n bins, the upper half
// mirrored), and for an odd G out[G / 2] holds the last pattern's bins
// 0..n/2, interleaved; without, out[g] holds pattern g's.
#if defined(__x86_64__) || defined(__i386__)
struct Wide {
  __m256d lo, hi;  // lanes 0..3 and 4..7
};
__attribute__((target("avx2,fma"), always_inline)) inline Wide widen(__m256 v) {
  return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}
// Four complex values (re, im lanes 0..3) interleaved, ascending.
__attribute__((target("avx2,fma"), always_inline)) inline void storeComplex(double* z, __m256d re,
                                                                            __m256d im) {
  const __m256d lo = _mm256_unpacklo_pd(re, im);  // r0 i0 | r2 i2
  const __m256d hi = _mm256_unpackhi_pd(re, im);  // r1 i1 | r3 i3
  _mm256_storeu_pd(z, _mm256_permute2f128_pd(lo, hi, 0x20));
  _mm256_storeu_pd(z + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
}
// Bins k..k+7 of one spectrum, interleaved, of which `valid` are stored.
__attribute__((target("avx2,fma"), always_inline)) inline void storeBins(double* z, size_t k,
                                                                         size_t valid, __m256 re,
                                                                         __m256 im) {
  const Wide r = widen(re), i = widen(im);
  if (valid == 8) {
    storeComplex(z + 2 * k, r.lo, i.lo);
    storeComplex(z + 2 * k + 8, r.hi, i.hi);
    return;
  }
  alignas(32) double t[16];
  storeComplex(t, r.lo, i.lo);
  storeComplex(t + 8, r.hi, i.hi);
  std::copy_n(t, 2 * valid, z + 2 * k);
}
// Eight complex values (re, im) interleaved in single precision, ascending.
__attribute__((target("avx2,fma"), always_inline)) inline void storeComplex(float* z, __m256 re,
                                                                            __m256 im) {
  const __m256 lo = _mm256_unpacklo_ps(re, im);  // r0 i0 r1 i1 | r4 i4 r5 i5
  const __m256 hi = _mm256_unpackhi_ps(re, im);  // r2 i2 r3 i3 | r6 i6 r7 i7
  _mm256_storeu_ps(z, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(z + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}
// The same eight descending: value 7 first.
__attribute__((target("avx2,fma"), always_inline)) inline void storeComplexReversed(float* z,
                                                                                    __m256 re,
                                                                                    __m256 im) {
  const __m256 lo = _mm256_unpacklo_ps(re, im);
  const __m256 hi = _mm256_unpackhi_ps(re, im);
  // Four complex values each, last first.
  const __m256d upper = _mm256_castps_pd(_mm256_permute2f128_ps(lo, hi, 0x31));  // 4 5 6 7
  const __m256d lower = _mm256_castps_pd(_mm256_permute2f128_ps(lo, hi, 0x20));  // 0 1 2 3
  _mm256_storeu_ps(z, _mm256_castpd_ps(_mm256_permute4x64_pd(upper, 0x1B)));
  _mm256_storeu_ps(z + 8, _mm256_castpd_ps(_mm256_permute4x64_pd(lower, 0x1B)));
}
__attribute__((target("avx2,fma"), always_inline)) inline void storeBins(float* z, size_t k,
                                                                         size_t valid, __m256 re,
                                                                         __m256 im) {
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
__attribute__((target("avx2,fma"), always_inline)) inline void storePair(float* z, size_t n,
                                                                         size_t k, __m256 ar,
                                                                         __m256 ai, __m256 br,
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
template <size_t G, size_t Stride, bool Pairs, typename R>
__attribute__((target("avx2,fma"))) void accumulateToTransforms(const float* const* x, size_t parts,
                                                                const float* const* h, size_t n,
                                                                R* const* out) {
  static_assert(Stride % 8 == 0);
  const size_t bins = n / 2 + 1;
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
    const size_t valid = std::min<size_t>(8, bins - k);
    if constexpr (Pairs) {
      size_t g = 0;
      for (; g + 2 <= G; g += 2) storePair(out[g / 2], n, k, re[g], im[g], re[g + 1], im[g + 1]);
      if (g < G) storeBins(out[g / 2], k, valid, re[g], im[g]);
    } else {
      for (size_t g = 0; g < G; ++g) storeBins(out[g], k, valid, re[g], im[g]);
    }
  }
}
#else
template <size_t G, size_t Stride, bool Pairs, typename R>
void accumulateToTransforms(const float* const*, size_t, const float* const*, size_t, R* const*) {}
#endif

}  // namespace

// The tail's output of `frame` for the patterns of `group`, up to kTailPass
// in one pass over the delay line.
void FftState::tailFrame(size_t group, int64_t frame) {
  const float* x[kTailParts];
  for (size_t j = 0; j < kTailParts; ++j)
    x[j] = tailEntry(group, frame - static_cast<int64_t>(kTailDelay + j));
  std::array<size_t, kGroupPatterns> list;
  size_t count = 0;
  for (size_t q = 0; q < patterns; ++q)
    if (groupOf(q) == group) list[count++] = q;
  for (size_t done = 0; done < count;) {
    const size_t g = std::min<size_t>(kTailPass, count - done);
    const float* h[kTailPass];
    for (size_t i = 0; i < kTailPass; ++i) h[i] = tailTapsOf(list[done + std::min(i, g - 1)]);
    // One pass of G patterns, each inverse transformed into its output.
    auto pass = [&]<size_t G>(std::integral_constant<size_t, G>) {
      double* bins[G];
      for (size_t i = 0; i < G; ++i) bins[i] = tailBins.data + 2 * i * kTailStride;
      if (avx2) {
        accumulateToTransforms<G, kTailStride, false>(x, kTailParts, h, kTailFft, bins);
      } else {
        accumulatePlain<G, kTailStride>(x, kTailParts, h, tailSums.data);
      }
      for (size_t i = 0; i < G; ++i) {
        if (avx2) {
          tail.binsToReal(bins[i], real.data);
        } else {
          tail.toReal(tailSums.data + 2 * i * kTailStride, real.data);
        }
        std::copy_n(real.data + kTailSize, kTailSize, tailOutOf(list[done + i]));
      }
    };
    static_assert(kTailPass == 4);
    switch (g) {
      case 4:
        pass(std::integral_constant<size_t, 4>{});
        break;
      case 3:
        pass(std::integral_constant<size_t, 3>{});
        break;
      case 2:
        pass(std::integral_constant<size_t, 2>{});
        break;
      default:
        pass(std::integral_constant<size_t, 1>{});
        break;
    }
    done += g;
  }
}

namespace {

// One pattern's 256 counts (head plus tail) into its KernelStats; answers
// the largest residual, or infinity for a value out of range or not a
// number. All in floats, which hold the rounded values and their sum
// (at most 256 * 18,432 < 2^24) exactly.
__attribute__((always_inline)) inline double finishBody(const float* head, const double* tail,
                                                        KernelStats& stats) {
  constexpr double kHalf = kImageBits / 2;
  double residual = 0.0;
  double sum = 0.0;
  double lowest = kHalf;
  double highest = -kHalf;
  for (size_t t = 0; t < kBlockSamples; ++t) {
    const double value = double{head[t]} + tail[t];
    const double rounded = (value + kRoundMagic) - kRoundMagic;
    residual = std::max(residual, std::fabs(value - rounded));
    sum += rounded;
    lowest = std::min(lowest, rounded);
    highest = std::max(highest, rounded);
  }
  if (!std::isfinite(sum) || !(lowest >= -kHalf) || !(highest <= kHalf)) return INFINITY;
  stats.sum = static_cast<uint32_t>(kBlockSamples * kHalf + sum);
  stats.min = static_cast<uint16_t>(kHalf + lowest);
  stats.max = static_cast<uint16_t>(kHalf + highest);
  return residual;
}

double finishPlain(const float* head, const double* tail, KernelStats& stats) {
  return finishBody(head, tail, stats);
}
#if defined(__x86_64__) || defined(__i386__)
// The lanes of finishBody's reductions.
struct FinishLanes {
  __m256d residual, sum, lowest, highest;
};
__attribute__((target("avx2,fma"), always_inline)) inline FinishLanes startLanes() {
  constexpr double kHalf = kImageBits / 2;
  return {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_set1_pd(kHalf), _mm256_set1_pd(-kHalf)};
}
__attribute__((target("avx2,fma"), always_inline)) inline void addLanes(FinishLanes& lanes,
                                                                        __m256d value) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d rounded = _mm256_round_pd(value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  lanes.residual =
      _mm256_max_pd(lanes.residual, _mm256_and_pd(_mm256_sub_pd(value, rounded), magnitude));
  lanes.sum = _mm256_add_pd(lanes.sum, rounded);  // a value that is not a number stays in the sum
  lanes.lowest = _mm256_min_pd(lanes.lowest, rounded);
  lanes.highest = _mm256_max_pd(lanes.highest, rounded);
}
__attribute__((target("avx2,fma"), always_inline)) inline double endLanes(const FinishLanes& lanes,
                                                                          KernelStats& stats) {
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
__attribute__((target("avx2,fma"))) double finishAvx2(const float* head, const double* tail,
                                                      KernelStats& stats) {
  FinishLanes lanes = startLanes();
  for (size_t t = 0; t < kBlockSamples; t += 4)
    addLanes(lanes,
             _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(head + t)), _mm256_loadu_pd(tail + t)));
  return endLanes(lanes, stats);
}
// Two patterns at once from their pair's complex output, `out` holding
// (first, second) interleaved for the block's 256 steps.
__attribute__((target("avx2,fma"))) double finishPairAvx2(const float* out, const double* tailA,
                                                          const double* tailB, KernelStats& a,
                                                          KernelStats& b) {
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
#else
double finishAvx2(const float* head, const double* tail, KernelStats& stats) {
  return finishBody(head, tail, stats);
}
double finishPairAvx2(const float*, const double*, const double*, KernelStats&, KernelStats&) {
  return INFINITY;
}
#endif

double finishPattern(bool avx2, const float* head, const double* tail, KernelStats& stats) {
  return avx2 ? finishAvx2(head, tail, stats) : finishPlain(head, tail, stats);
}

// The same block by bit counting, for a block whose residual was too large.
void bitLevelBlock(EngineState& engine, uint8_t n) {
  const std::array<KernelStats, kImageSlots> kept = engine.kernelStats;
  portableKernel(std::max<uint8_t>(n, 5))(engine);
  std::copy(kept.begin() + n, kept.end(), engine.kernelStats.begin() + n);
}

FftState& stateFor(EngineState& engine, uint8_t n) {
  if (!engine.fft.state || engine.fft.state->patterns != n) engine.fft.state.reset(new FftState(n));
  return *engine.fft.state;
}

template <uint8_t N>
void fftKernelN(EngineState& engine) {
  FftState& state = stateFor(engine, N);
  state.headNewest = (state.headNewest + 1) % kHeadParts;
  if (state.imagesChanged(engine) || state.windowChanged(engine)) state.rebuild(engine);

  // A group's frame begins: its newest complete frame, the 8 blocks before
  // this one, joins the delay line, and the frame's tail is counted.
  const uint16_t* input = engine.inputWindow();
  std::array<size_t, kGroups> phase{};
  for (size_t g = 0; g < state.groups(); ++g) {
    phase[g] = FftState::phaseOf(g, state.block);
    if (phase[g] != 0) continue;
    const int64_t frame = FftState::frameOf(g, state.block);
    state.transformTailInput(input, kBlockSamples, state.tailEntry(g, frame - 1));
    state.tailFrame(g, frame);
  }

  state.transformHeadInput(input, 0, state.headEntry(0));
  const float* x[kHeadParts];
  for (size_t p = 0; p < kHeadParts; ++p) x[p] = state.headEntry(p);
  double residual = 0.0;
  size_t q = 0;
  auto group = [&]<size_t G>(std::integral_constant<size_t, G>) {
    const float* h[G];
    for (size_t g = 0; g < G; ++g) h[g] = state.headTapsOf(q + g);
    auto tailOf = [&](size_t g) {
      return state.tailOutOf(q + g) + phase[state.groupOf(q + g)] * kBlockSamples;
    };
    auto finish = [&](size_t g, const float* values) {
      residual = std::max(residual,
                          finishPattern(state.avx2, values, tailOf(g), engine.kernelStats[q + g]));
    };
    if (state.avx2) {
      float* out[2] = {state.headPairs.data, state.headPairs.data + 2 * kHeadFft};
      if (G % 2 == 1) out[G / 2] = state.head.bins[0];
      accumulateToTransforms<G, kHeadStride, true>(x, kHeadParts, h, kHeadFft, out);
      size_t g = 0;
      for (; g + 2 <= G; g += 2) {
        const float* values = state.head.pairToReal(out[g / 2]);
        residual = std::max(
            residual, finishPairAvx2(values, tailOf(g), tailOf(g + 1), engine.kernelStats[q + g],
                                     engine.kernelStats[q + g + 1]));
      }
      if (g < G) {
        state.head.binsToReal(out[g / 2], state.headReal.data);
        finish(g, state.headReal.data + kHeadSize);
      }
      q += G;
      return;
    }
    accumulatePlain<G, kHeadStride>(x, kHeadParts, h, state.headSums.data);
    size_t g = 0;
    // Two patterns share one complex inverse transform.
    for (; g + 2 <= G; g += 2) {
      const float* a = state.headSums.data + 2 * g * kHeadStride;
      float* first = state.headReal.data;
      float* second = state.headReal.data + kHeadSize;
      state.head.toRealPair(a, a + 2 * kHeadStride, first, second);
      finish(g, first);
      finish(g + 1, second);
    }
    if (g < G) {
      state.head.toReal(state.headSums.data + 2 * g * kHeadStride, state.headReal.data);
      finish(g, state.headReal.data + kHeadSize);
    }
    q += G;
  };
  for (; q + 4 <= N;) group(std::integral_constant<size_t, 4>{});
  if constexpr (N % 4 == 3) group(std::integral_constant<size_t, 3>{});
  if constexpr (N % 4 == 2) group(std::integral_constant<size_t, 2>{});
  if constexpr (N % 4 == 1) group(std::integral_constant<size_t, 1>{});

  state.largestResidual = std::max(state.largestResidual, residual);
  if (!(residual <= kResidualLimit)) {
    ++state.fallbacks;
    bitLevelBlock(engine, N);
  } else {
    finishBlockShift(engine);
  }
  state.window.assign(engine.window(), engine.window() + kImageWords);
  ++state.block;
}

template <size_t... I>
constexpr std::array<Kernel, kImageSlots> fftKernels(std::index_sequence<I...>) {
  return {fftKernelN<static_cast<uint8_t>(I + 1)>...};
}
constexpr std::array<Kernel, kImageSlots> kFftKernels =
    fftKernels(std::make_index_sequence<kImageSlots>{});

}  // namespace

Kernel fftKernel(uint8_t n) {
  return n >= 1 && n <= kImageSlots ? kFftKernels[n - 1] : nullptr;
}

void prepareFftKernel(EngineState& engine, uint8_t n) {
  if (n < 1 || n > kImageSlots) return;
  FftState& state = stateFor(engine, n);
  // The next call moves the head ring by one before it looks: build for
  // that position, then step back.
  state.headNewest = (state.headNewest + 1) % kHeadParts;
  state.rebuild(engine);
  state.headNewest = (state.headNewest + kHeadParts - 1) % kHeadParts;
}

uint64_t fftFallbackBlocks(const EngineState& engine) {
  return engine.fft.state ? engine.fft.state->fallbacks : 0;
}

double fftLargestResidual(const EngineState& engine) {
  return engine.fft.state ? engine.fft.state->largestResidual : 0.0;
}

void forgetFftPlans() {
  const std::lock_guard<std::mutex> lock(planMutex());
  planCache<double>() = {};
  planCache<float>() = {};
  Fftw<double>::forget();
  Fftw<float>::forget();
}

void useFftPlainBuild(bool plain) {
  plainBuildForced = plain;
}
