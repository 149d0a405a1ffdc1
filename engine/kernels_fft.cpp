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
//   when the frame begins: its first block computes it, up to six patterns
//   in one pass over the delay line, two to one complex inverse transform.
//   Past six patterns they fall in two groups whose frames begin 4 blocks
//   apart, so that no block carries the tail of all.
// The taps are scaled by -1/(2 m) for a transform of m (powers of two, so
// exactly), so that the inverse transforms give -C/2 directly, and a count
// is 9,216 plus that value rounded to the nearest integer. C is always even
// (18,432 products of +-1), so -C/2 is an integer: a value is counted right
// while its error stays below 1/2.
//
// The error, in the unit of the values themselves, that is in disagreement
// counts (-C/2; C in the unit of one product): a value is counted right when
// its error is below 1/2. The head's transforms of the input and its inverse
// transforms run in single precision (u_s = 2^-24), the tail's transforms of
// the input and every transform of taps in double (u_d = 2^-53); the tail's
// inverse transforms run in single precision where the size of their output
// bounds their error to 0.06, else in double. All spectra are kept in single
// precision, and the products of spectra are summed in single precision.
// Sizes: transforms of m (head 512, tail 4,096) over P partitions (8, 8);
// k = log2 m (9, 12). Value ranges, exact: an input frame x of m values +-1
// has a spectrum X with |X_k| <= m and ||X||_2 = sqrt(m) ||x||_2 = m (at
// most that for the one frame of a rebuild with zeros past the window); a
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
//   radix-2 Cooley-Tukey FFT; eta = 6.66 u, 6.7 u taken below). Into the
//   output: the forward transform of X at most k eta S = 0.0052 (head,
//   single), 1.0e-10 (tail), and of H 1e-11 and 1.0e-10 (both double); the
//   head's inverse, norm-wise, k eta ||y||_2 = 0.083 (the pair's complex
//   transform at most sqrt(2) times that, 0.117);
// - the tail's inverse, from the sums Y as computed: bins 0 and m/2 are
//   taken out, and their real parts added back to each output in double
//   (y_t gains Y_0 + (-1)^t Y_(m/2), exactly the transform's share of them;
//   below 1e-11 for the additions). The rest goes in single precision, two
//   patterns a and b as one complex input a + i b (or one pattern alone):
//   of norm ||y||_2 = sqrt(2 m W), W the sum of |Y_k|^2 over bins 1..m/2 - 1
//   of both (Parseval over the m bins, mirrored), which the squares of the
//   stored floats give exactly in double (its sum rounded by a relative
//   2^-41 at most). Forming a + i b moves each output by at most u_s
//   ||y||_2 (sum over k of u_s |Z_k| <= u_s sqrt(m) ||Z||_2), and the
//   transform of what was formed, of norm at most (1 + u_s) ||y||_2, errs
//   by at most k eta / (1 - k eta) of that, in all below (k eta + 2 u_s) /
//   (1 - k eta - 2 u_s) ||y||_2 = 4.9e-6 ||y||_2. Where W lets that pass
//   0.06 (kTailSinglePower: ||y||_2 above 12,200, which random data, of
//   ||y||_2 near 4,100 a pattern and 5,800 a pair, never reach) both
//   patterns go in double instead, as the sums come from the AVX2 build
//   again or as the plain one left them: k eta ||y||_2 at most 4.7e-9 there;
// - the head and tail values, at most 9,216 in magnitude, added in double:
//   below 1e-12.
// In all at most 0.22 (the AVX2 build 0.202), over twice below 1/2: every
// count is exact. This holds for any data (it uses only the ranges above
// and, for the tail, the norm each output is checked for); the largest
// residual met in the benchmarks is about 1.4e-4. The bound leans
// on the rounding model of IEEE arithmetic and on FFTW's error being within
// the radix-2 bound (its algorithms are not exactly that one: the double
// transforms have a margin of 10^6 for it, the single ones of 2.5), so
// every block still checks its largest residual |x - round(x)|: above
// kResidualLimit (0.25) the block is counted again by bit counting and the
// event counted (fftFallbackBlocks; a test that meets one fails).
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
// the multiply-adds have a portable build here and an AVX2 one
// (kernels_fft_avx2.cpp) chosen at run time. FFTW itself is reached only
// through its adapter (fftw_adapter.h).
#include "engine/kernels_fft.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/fftw_adapter.h"
#include "engine/kernel_common.h"
#include "engine/kernels.h"

namespace {

using fftw_adapter::BinBuffer;
using fftw_adapter::RealBuffer;
using fftw_adapter::Transform;

// The tail's schedule (its sizes are in kernels_fft.h): its first taps lie
// one frame back, so a frame's whole tail output can be computed in its
// first block, from input complete by then. The patterns fall in up to two
// groups, whose frames begin 4 blocks apart, so that no block carries the
// tail of more than six patterns.
constexpr size_t kTailBlocks = kTailSize / kBlockSamples;  // 8
constexpr size_t kTailDelay = 1;                           // frames
constexpr size_t kGroupPatterns = 6;
constexpr size_t kGroups = 2;
constexpr std::array<int64_t, kGroups> kGroupStart = {0, 4};  // blocks
static_assert(kGroups * kGroupPatterns >= kImageSlots);
static_assert(kHeadParts * kHeadSize == kTailDelay * kTailSize);
static_assert(kHeadParts * kHeadSize + kTailParts * kTailSize == kImageBits);
// From block 0 of a rebuild on, every count needs only bits of the input
// window: the oldest is block 0's first step's last tap (FftState::rebuild).
static_assert((kImageBits - 1) + (kBlockSamples - 1) < kInputWords * 16);
static_assert(kHeadSize == kBlockSamples);

// Tap scales (powers of two, so exact) that make the inverse transforms
// give -C/2 directly: an unnormalised inverse of size m multiplies by m.
constexpr double kHeadScale = -1.0 / (2.0 * kHeadFft);
constexpr double kTailScale = -1.0 / (2.0 * kTailFft);
// Half the distance at which a count could round to its neighbour, and
// above the error bound.
constexpr double kResidualLimit = 0.25;
static_assert(kFftErrorBound < kResidualLimit && kResidualLimit < 0.5);
// The tail's inverses in single precision, complex ones of two patterns
// a + i b: the bound of their error relative to the output's l2 norm (the
// radix-2 one, k = 12, eta = 6.7 u_s, and u_s for each of the input's
// roundings and of forming a + i b), the error they may add to a value, and
// so the largest power of bins 1..kTailFft/2 - 1 (of both patterns) they may
// carry: the output's squared norm is 2 kTailFft times that (Parseval).
// The last factor covers the power's own rounding, a relative 2^-41 at most.
constexpr double kSingleUnit = 1.0 / (1 << 24);
constexpr double kTailSingleRelative =
    (12 * 6.7 + 2) * kSingleUnit / (1 - 12 * 6.7 * kSingleUnit - 2 * kSingleUnit);
constexpr double kTailSingleError = 0.06;
constexpr double kTailSinglePower = (kTailSingleError / kTailSingleRelative) *
                                    (kTailSingleError / kTailSingleRelative) / (2.0 * kTailFft) *
                                    (1 - 1e-9);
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

// A split spectrum (re, then im at `stride`) of partition p into the layout
// of the taps (tapIndex).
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

// The AVX2 build, unless a test asks for the plain one (useFftPlainBuild).
std::atomic<bool> plainBuildForced{false};

bool hasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return fft_avx2::built() && !plainBuildForced && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

}  // namespace

// One image's taps in the layout of tapIndex, with the bits they were
// transformed from.
struct FftImageTaps {
  std::vector<uint16_t> image;
  BinBuffer head{kHeadParts * 2 * kHeadStride};
  BinBuffer tail{kTailParts * 2 * kTailStride};
  explicit FftImageTaps(const uint16_t* bits) : image(bits, bits + kImageWords) {}
  bool holds(const uint16_t* bits) const {
    return std::memcmp(image.data(), bits, kImageWords * sizeof(uint16_t)) == 0;
  }
};

// What a state of any count, on the engine or on a copy of it, would
// otherwise transform again (FftHolder): the newest taps of every slot, and
// the delay lines that a rebuild makes from one window. Kept taps never
// change, so a state holds on to its own. Also the states that a copy or
// another count left, whose buffers and transforms the next one takes over.
struct FftSpectra {
  std::mutex mutex;
  std::vector<std::unique_ptr<FftState, FftStateDeleter>> spares;
  std::array<std::shared_ptr<const FftImageTaps>, kImageSlots> taps;
  // A rebuild's delay lines from `window`: the head's entries of ages 1 ..
  // kHeadParts - 1, and each group's tail line, once made.
  std::vector<uint16_t> window;
  std::unique_ptr<BinBuffer> head;
  std::unique_ptr<BinBuffer> tail;
  bool headMade = false;
  std::array<bool, kGroups> tailMade{};

  // Slot k's taps, or any slot's made from the same bits; nullptr if none.
  std::shared_ptr<const FftImageTaps> tapsFor(size_t k, const uint16_t* bits) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (taps[k] && taps[k]->holds(bits)) return taps[k];
    for (const auto& kept : taps)
      if (kept && kept->holds(bits)) return taps[k] = kept;
    return nullptr;
  }
  void keep(size_t k, std::shared_ptr<const FftImageTaps> made) {
    const std::lock_guard<std::mutex> lock(mutex);
    taps[k] = std::move(made);
  }
  // Forgets the delay lines of any other window (the caller holds mutex).
  void useWindow(const uint16_t* bits) {
    if (!head) {
      head = std::make_unique<BinBuffer>((kHeadParts - 1) * 2 * kHeadStride);
      tail = std::make_unique<BinBuffer>(kGroups * kTailParts * 2 * kTailStride);
    }
    if (window.size() == kImageWords &&
        std::memcmp(window.data(), bits, kImageWords * sizeof(uint16_t)) == 0)
      return;
    window.assign(bits, bits + kImageWords);
    headMade = false;
    tailMade.fill(false);
  }
  float* headAt(size_t age) { return head->data + (age - 1) * 2 * kHeadStride; }
  float* tailOf(size_t group) { return tail->data + group * kTailParts * 2 * kTailStride; }

  // A state for n patterns: a spare one made for the same build, or a new one.
  std::unique_ptr<FftState, FftStateDeleter> take(uint8_t n);
  void give(std::unique_ptr<FftState, FftStateDeleter> state) {
    constexpr size_t kSpares = 2;  // the engine's and a copy's
    const std::lock_guard<std::mutex> lock(mutex);
    if (state && spares.size() < kSpares) spares.push_back(std::move(state));
  }
};

FftHolder::FftHolder() : spectra(std::make_shared<FftSpectra>()) {}

FftHolder::~FftHolder() {
  if (spectra) spectra->give(std::move(state));
}

struct FftState {
  uint8_t patterns;
  bool avx2;                  // the multiply-adds in their AVX2 build
  RealBuffer real{kTailFft};  // the tail's and the taps' transforms
  BinBuffer headReal{kHeadFft};
  BinBuffer headSums{4 * 2 * kHeadStride};          // up to 4 patterns, single precision
  BinBuffer tailSums{kTailPass * 2 * kTailStride};  // a pass's patterns
  // The AVX2 build's head sums as the inverse transforms take them, its two
  // pairs. A tail inverse in double: its sums in double, and those the AVX2
  // build makes again for it. Every array a transform is handed starts a
  // multiple of 64 bytes into its buffer, so is aligned as FFTW's own.
  BinBuffer headPairs{2 * 2 * kHeadFft};
  RealBuffer tailBins{2 * kTailStride};
  BinBuffer tailOne{2 * kTailStride};
  BinBuffer tailReal{kTailFft};  // the tail's inverses in single precision
  // The conversions follow avx2, which is set before them.
  Transform<float> head{kHeadFft, kHeadStride, headReal.data, true, avx2};
  Transform<double> headTaps512{kHeadFft, kHeadStride, real.data, false, avx2};
  Transform<double> tail{kTailFft, kTailStride, real.data, false, avx2};
  Transform<float> tailSingle{kTailFft, kTailStride, tailReal.data, true, avx2};
  // Head delay line: spectra of the last kHeadParts blocks with the block before
  // each, a ring whose newest entry is at headNewest.
  BinBuffer headDelay{kHeadParts * 2 * kHeadStride};
  size_t headNewest = 0;
  // Taps of pattern q (image slot q + 1), shared with every state that
  // transformed the same image.
  std::array<std::shared_ptr<const FftImageTaps>, kImageSlots> taps;
  // Tail delay lines, one a group: the spectrum of the group's frame E at
  // E mod 8, the newest kTailParts of them.
  BinBuffer tailDelay{kGroups * kTailParts * 2 * kTailStride};
  // The tail's share of every output of the pattern's current frame.
  RealBuffer tailOut{kImageSlots * kTailSize};
  // Blocks since the last rebuild.
  int64_t block = 0;
  std::vector<uint16_t> window;  // the window the last call left behind
  std::vector<uint16_t> images;  // slots 1..patterns as transformed
  bool primed = false;
  uint64_t fallbacks = 0;
  uint64_t doubleTails = 0;  // tail inverses too large for single precision
  double largestResidual = 0.0;

  explicit FftState(uint8_t n) : patterns(n), avx2(hasAvx2()) {}
  // As new for n patterns: whatever the buffers hold is written before it
  // is read, as at any rebuild.
  void reuseFor(uint8_t n) {
    patterns = n;
    taps = {};
    images.clear();
    primed = false;
    block = 0;
    headNewest = 0;
    fallbacks = 0;
    largestResidual = 0.0;
  }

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
  // In the interleaved layout (see tapIndex), kHeadParts * 2 * kHeadStride
  // floats, and kTailParts * 2 * kTailStride.
  const float* headTapsOf(size_t q) const { return taps[q]->head.data; }
  const float* tailTapsOf(size_t q) const { return taps[q]->tail.data; }
  double* tailOutOf(size_t q) { return tailOut.data + q * kTailSize; }

  // The spectrum of input bits [offset, offset + size) in stream order (the
  // newest, lowest bit last) as +-1 values, and as 0 those past the input
  // window (only a rebuild's oldest segment has them; see rebuild).
  // Offsets are whole words: the words are read from the top down, each
  // byte through a table of its 8 values, most significant bit first.
  template <typename R>
  void transformInput(const Transform<R>& t, R* work, const uint16_t* input, size_t offset,
                      float* spectrum) {
    const size_t top = (offset + t.size()) / 16;
    const size_t present = std::clamp(kInputWords, offset / 16, top);
    R* out = std::fill_n(work, 16 * (top - present), R{0});
    const uint16_t* word = input + present;
    for (size_t w = offset / 16; w < present; ++w) {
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
    for (size_t k = 0; k < t.size(); ++k) {
      real.data[k] = k < t.size() / 2
                         ? scale * (1.0 - 2.0 * static_cast<double>(bitAt(image, first + k)))
                         : 0.0;
    }
    t.toSpectrum(real.data, spectrum);
  }

  // Each image is transformed only when no state before has done it.
  void rebuildTaps(const EngineState& engine) {
    FftSpectra& shared = *engine.fft.spectra;
    for (size_t q = 0; q < patterns; ++q) {
      const uint16_t* image = engine.slot(q + 1);
      taps[q] = shared.tapsFor(q, image);
      if (taps[q]) continue;
      auto made = std::make_shared<FftImageTaps>(image);
      for (size_t p = 0; p < kHeadParts; ++p) {
        transformTaps(headTaps512, image, p * kHeadSize, kHeadScale, headSums.data);
        interleaveTaps(headSums.data, kHeadStride, kHeadParts, p, made->head.data);
      }
      for (size_t j = 0; j < kTailParts; ++j) {
        transformTaps(tail, image, kHeadParts * kHeadSize + j * kTailSize, kTailScale,
                      tailSums.data);
        interleaveTaps(tailSums.data, kTailStride, kTailParts, j, made->tail.data);
      }
      shared.keep(q, made);
      taps[q] = std::move(made);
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
  void tailInDouble(const float* const* x, const float* h, const float* split, double* out);
  // Everything that depends on the window, from the window as it stands,
  // for a call that is block 0 of frame 0; headNewest has already moved.
  // The delay lines are those of the last rebuild from the same window
  // when there was one: they depend on the window alone.
  void rebuild(const EngineState& engine) {
    if (imagesChanged(engine)) rebuildTaps(engine);
    FftSpectra& shared = *engine.fft.spectra;
    const std::lock_guard<std::mutex> lock(shared.mutex);
    shared.useWindow(engine.window());
    for (size_t age = 1; age < kHeadParts; ++age) {
      if (!shared.headMade)
        transformHeadInput(engine.inputWindow(), age * kHeadSize, shared.headAt(age));
      std::copy_n(shared.headAt(age), 2 * kHeadStride, headEntry(age));
    }
    shared.headMade = true;
    // Each group's frames before the one block 0 lies in, and the tail of
    // that frame. Frame E of a group starting at block o covers blocks
    // 8 E + o .. 8 E + o + 7, and block -k lies at input bits 256 k ... For
    // a group whose frame begins at block 0 the block itself transforms the
    // newest and counts the tail. The entry of frame E is the transform of
    // frames E - 1 and E: for the second group's oldest (E = -9, blocks -61
    // back to -76) that ends 1,024 bits past the input window, which reads
    // as 0 there. Those bits reach only counts of blocks before block 0,
    // which no block reads: a count is an exact linear correlation of the
    // bits it needs, and from block 0 on those are in the window.
    // The frames lie at the same places of the line at every rebuild; the
    // one entry a rebuild leaves alone is written by block 0 before it is read.
    for (size_t g = 0; g < groups(); ++g) {
      const int64_t current = frameOf(g, 0);
      const bool begins = phaseOf(g, 0) == 0;
      float* line = tailEntry(g, 0);
      constexpr size_t kLine = kTailParts * 2 * kTailStride;
      if (shared.tailMade[g]) {
        std::copy_n(shared.tailOf(g), kLine, line);
      } else {
        for (int64_t e = current - (begins ? 2 : 1);
             e >= current - static_cast<int64_t>(kTailParts); --e) {
          const int64_t newestBlock = static_cast<int64_t>(kTailBlocks) * e + kGroupStart[g] +
                                      static_cast<int64_t>(kTailBlocks) - 1;
          const auto offset = static_cast<size_t>(-newestBlock) * kBlockSamples;
          transformTailInput(engine.inputWindow(), offset, tailEntry(g, e));
        }
        std::copy_n(line, kLine, shared.tailOf(g));
        shared.tailMade[g] = true;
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

std::unique_ptr<FftState, FftStateDeleter> FftSpectra::take(uint8_t n) {
  const bool avx2 = hasAvx2();
  {
    const std::lock_guard<std::mutex> lock(mutex);
    for (auto spare = spares.begin(); spare != spares.end(); ++spare) {
      if ((*spare)->avx2 != avx2) continue;
      std::unique_ptr<FftState, FftStateDeleter> state = std::move(*spare);
      spares.erase(spare);
      state->reuseFor(n);
      return state;
    }
  }
  return std::unique_ptr<FftState, FftStateDeleter>(new FftState(n));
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

// The sum of the squared magnitudes of bins 1..kTailFft/2 - 1 of a split
// tail spectrum, in double precision, where every square of a float is exact.
double splitPower(const float* spectrum) {
  double power = 0.0;
  for (size_t k = 1; k < kTailFft / 2; ++k) {
    const double re = spectrum[k];
    const double im = spectrum[kTailStride + k];
    power += re * re + im * im;
  }
  return power;
}

// Bins 0 and kTailFft/2 of a split tail spectrum leave it, their real parts
// to edge, as the AVX2 build's tailSums takes them out.
void takeEdges(float* spectrum, float* edge) {
  edge[0] = spectrum[0];
  edge[1] = spectrum[kTailFft / 2];
  spectrum[0] = spectrum[kTailStride] = 0.0F;
  spectrum[kTailFft / 2] = spectrum[kTailStride + kTailFft / 2] = 0.0F;
}

// Outputs of the tail's inverse in single precision, element kTailSize + t
// of each at y[step t], with bins 0 and kTailFft/2 added back: the real
// parts `edge` of both, the second alternating in sign (kTailSize + t has
// t's parity).
void addEdges(const float* y, size_t step, const float* edge, double* out) {
  const double dc = edge[0];
  const double nyquist = edge[1];
  for (size_t t = 0; t < kTailSize; t += 2) {
    out[t] = (double{y[step * t]} + dc) + nyquist;
    out[t + 1] = (double{y[step * (t + 1)]} + dc) - nyquist;
  }
}

}  // namespace

// One pattern's tail in double precision, its sums made again (AVX2) or as
// accumulatePlain left them (`split`).
void FftState::tailInDouble(const float* const* x, const float* h, const float* split,
                            double* out) {
  ++doubleTails;
  if (avx2) {
    fft_avx2::tailBins(x, h, tailOne.data);
    std::copy_n(tailOne.data, kTailFft + 2, tailBins.data);
    tail.binsToReal(tailBins.data, real.data);
  } else {
    tail.toReal(split, real.data);
  }
  std::copy_n(real.data + kTailSize, kTailSize, out);
}

// The tail's output of `frame` for the patterns of `group`, up to kTailPass
// in one pass over the delay line, two patterns to a complex inverse in
// single precision where their power allows (kTailSinglePower).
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
    auto pass = [&]<size_t G>(std::integral_constant<size_t, G>) {
      double power[G];
      float edges[2 * G];
      // The AVX2 build: a pair's complex input, or the last pattern's bins,
      // every 2 * kTailFft floats. The plain one: split sums.
      float* sums[(G + 1) / 2];
      for (size_t i = 0; i < (G + 1) / 2; ++i) sums[i] = tailSums.data + i * 2 * kTailFft;
      auto split = [&](size_t i) { return tailSums.data + 2 * i * kTailStride; };
      if (avx2) {
        fft_avx2::tailSums<G>(x, h, sums, power, edges);
      } else {
        accumulatePlain<G, kTailStride>(x, kTailParts, h, tailSums.data);
        for (size_t i = 0; i < G; ++i) power[i] = splitPower(split(i));
      }
      auto single = [&](size_t i, size_t n) {
        double total = 0.0;
        for (size_t j = i; j < i + n; ++j) total += power[j];
        if (total <= kTailSinglePower) return true;
        for (size_t j = i; j < i + n; ++j)
          tailInDouble(x, h[j], split(j), tailOutOf(list[done + j]));
        return false;
      };
      size_t i = 0;
      for (; i + 2 <= G; i += 2) {
        if (!single(i, 2)) continue;
        double* first = tailOutOf(list[done + i]);
        double* second = tailOutOf(list[done + i + 1]);
        if (avx2) {
          fft_avx2::addEdges(tailSingle.pairToReal(sums[i / 2]), edges + 2 * i, first, second);
          continue;
        }
        takeEdges(split(i), edges + 2 * i);
        takeEdges(split(i + 1), edges + 2 * i + 2);
        float* y = tailReal.data;
        tailSingle.toRealPair(split(i), split(i + 1), y, y + kTailSize);
        addEdges(y, 1, edges + 2 * i, first);
        addEdges(y + kTailSize, 1, edges + 2 * i + 2, second);
      }
      if (i < G && single(i, 1)) {
        if (avx2) {
          tailSingle.binsToReal(sums[i / 2], tailReal.data);
        } else {
          takeEdges(split(i), edges + 2 * i);
          tailSingle.toReal(split(i), tailReal.data);
        }
        addEdges(tailReal.data + kTailSize, 1, edges + 2 * i, tailOutOf(list[done + i]));
      }
    };
    static_assert(kTailPass == 6);
    switch (g) {
      case 6:
        pass(std::integral_constant<size_t, 6>{});
        break;
      case 5:
        pass(std::integral_constant<size_t, 5>{});
        break;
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
double finishPlain(const float* head, const double* tail, KernelStats& stats) {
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

double finishPattern(bool avx2, const float* head, const double* tail, KernelStats& stats) {
  return avx2 ? fft_avx2::finish(head, tail, stats) : finishPlain(head, tail, stats);
}

// The same block by bit counting, for a block whose residual was too large.
void bitLevelBlock(EngineState& engine, uint8_t n) {
  const std::array<KernelStats, kImageSlots> kept = engine.kernelStats;
  portableKernel(std::max<uint8_t>(n, 5))(engine);
  std::copy(kept.begin() + n, kept.end(), engine.kernelStats.begin() + n);
}

FftState& stateFor(EngineState& engine, uint8_t n) {
  if (!engine.fft.spectra) engine.fft.spectra = std::make_shared<FftSpectra>();
  if (!engine.fft.state || engine.fft.state->patterns != n) {
    engine.fft.spectra->give(std::move(engine.fft.state));
    engine.fft.state = engine.fft.spectra->take(n);
  }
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
      if (G % 2 == 1) out[G / 2] = state.head.bins();
      fft_avx2::headSums<G>(x, h, out);
      size_t g = 0;
      for (; g + 2 <= G; g += 2) {
        const float* values = state.head.pairToReal(out[g / 2]);
        residual = std::max(residual, fft_avx2::finishPair(values, tailOf(g), tailOf(g + 1),
                                                           engine.kernelStats[q + g],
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

uint64_t fftDoubleTails(const EngineState& engine) {
  return engine.fft.state ? engine.fft.state->doubleTails : 0;
}

double fftLargestResidual(const EngineState& engine) {
  return engine.fft.state ? engine.fft.state->largestResidual : 0.0;
}

void useFftPlainBuild(bool plain) {
  plainBuildForced = plain;
}
