// The exact FFT correlation kernel for 1..12 patterns.
//
// In +-1 form (a bit x becomes 1 - 2x) the disagreements of window and image
// at a step are (18,432 - C) / 2, where C is the sum of the 18,432 products of
// window and image values. Seen over the run, C at step s of block B is
// sample m = 256 (B - 1) + s of the input bit stream convolved with the image:
// C(m) = sum over j of b[j] a(m - j), the newest bit being a(m). Every block
// brings 256 new input samples and asks for 256 outputs, which is a
// partitioned convolution: the image is cut into 72 partitions of 256 taps,
// every block's input (with the block before it) is transformed once by a
// real FFT of 512 into a delay line of spectra, and the outputs are
// Y_B = sum over p of X_(B-p) H_p, brought back by one inverse FFT per
// pattern (overlap-save: the second half of the circular result holds the
// 256 valid outputs, in step order).
//
// The taps are scaled by -1/1024 (a power of two, so exactly), so that the
// inverse FFT's element 256 + t is -C/2 for step t + 1, and the count is
// 9,216 plus that value rounded to the nearest integer. C is always even
// (18,432 products of +-1), so -C/2 is an integer and a computed value is
// counted right as long as its error stays below 1/2.
//
// The error bound. Single precision, u = 2^-24; an FFT of size n = 2^k
// computed by FFTW's algorithms has a relative l2 error of at most
// eta k, eta about 5u (Higham, Accuracy and Stability, 24.1), i.e. 45u for
// 512. The value ranges: every frame holds 512 values +-1 (l2 norm of its
// spectrum 512, largest bin 512), every tap partition 256 values of
// 1/1024 (spectrum l2 norm 0.354, largest bin 0.25), every circular result
// value is a sum of at most 18,432 products of magnitude 1/1024, so at
// most 18 in magnitude, and the l2 norm of the summed spectrum Y is at most
// sqrt(512) * sqrt(512) * 18 = 9,216. The error of one output value is at
// most the l2 norm of the output error:
//   forward transforms of frames: 72 * 45u * 512 * 0.25        = 4,147u
//   transforms of the taps:       72 * 512 * 45u * 0.354       =   587u
//   72 complex multiply-adds:     74u * 72 * 512 * 0.25 * 2    = 1,364u
//   inverse transform:            45u * sqrt(512) * 9,216 / sqrt(512)... as
//   the inverse is unnormalised, 45u * 9,216 * sqrt(512) / sqrt(512) = 414,720u
//   (the first three grow by sqrt(512) through the inverse: 137,000u)
// so the worst case is below 552,000u = 0.033, fifteen times inside the
// margin of 1/2. Typical errors are far smaller (a few 10^-4). Even so,
// every block's largest residual |x - round(x)| is checked: above
// kResidualLimit the block is computed again by the bit-level kernel and
// the event counted (fftFallbackBlocks), so a count is never wrong.
//
// The delay line must hold exactly the spectra of what the bit-level
// kernels would see. The kernel keeps a copy of the window it left behind
// and of the images it transformed; when the work array differs from them
// at a call (a run start with a leftover window, new images, a test that
// wrote into the array) the delay line and the image spectra are rebuilt
// from the work array before the block is counted.
//
// No vector flags: FFTW picks its own vector code at run time, and the
// multiply-add loops below are left to the compiler's baseline.
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/kernel_common.h"
#include "engine/kernels.h"

namespace {

constexpr size_t kPartition = 256;
constexpr size_t kFrame = 2 * kPartition;                // 512
constexpr size_t kPartitions = kImageBits / kPartition;  // 72
constexpr size_t kBins = kFrame / 2 + 1;                 // 257
constexpr size_t kStride = 264;                          // kBins rounded up to 8 floats
constexpr float kTapScale = -1.0f / 1024.0f;
// Half the distance at which a count could round to its neighbour.
constexpr float kResidualLimit = 0.25f;
constexpr float kRoundMagic = 12582912.0f;  // 1.5 * 2^23: adding it rounds to an integer

static_assert(kPartitions * kPartition == kImageBits);
static_assert((kPartitions - 1) * kPartition + kFrame <= kInputWords * 16);

inline unsigned bitAt(const uint16_t* words, size_t j) {
  return (words[j / 16] >> (j % 16)) & 1u;
}

struct FloatBuffer {
  float* data = nullptr;
  explicit FloatBuffer(size_t count) {
    data = static_cast<float*>(fftwf_malloc(count * sizeof(float)));
    if (!data) throw std::bad_alloc();
    std::fill_n(data, count, 0.0f);
  }
  ~FloatBuffer() { fftwf_free(data); }
  FloatBuffer(const FloatBuffer&) = delete;
  FloatBuffer& operator=(const FloatBuffer&) = delete;
};

}  // namespace

struct FftState {
  uint8_t patterns;
  fftwf_plan forward = nullptr;  // 512 reals into split bins
  fftwf_plan inverse = nullptr;  // split bins into 512 reals
  FloatBuffer frame{kFrame};
  FloatBuffer output{kFrame};
  // Delay line: kPartitions spectra (re then im, kStride each), a ring whose
  // newest entry is at `head`.
  FloatBuffer delay{kPartitions * 2 * kStride};
  size_t head = 0;
  // Image spectra: pattern q, partition p at (q * kPartitions + p) * 2 * kStride.
  FloatBuffer taps;
  // Accumulated spectrum of up to four patterns.
  FloatBuffer sums{4 * 2 * kStride};
  std::vector<uint16_t> window;  // the window the last call left behind
  std::vector<uint16_t> images;  // slots 1..patterns as transformed
  bool primed = false;
  uint64_t fallbacks = 0;

  explicit FftState(uint8_t n) : patterns(n), taps(size_t{n} * kPartitions * 2 * kStride) {
    fftwf_iodim dim{static_cast<int>(kFrame), 1, 1};
    float* re = sums.data;
    float* im = sums.data + kStride;
    forward = fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, frame.data, re, im, FFTW_MEASURE);
    inverse = fftwf_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, re, im, output.data, FFTW_MEASURE);
    if (!forward || !inverse) throw std::bad_alloc();
  }
  ~FftState() {
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
  }

  float* delayEntry(size_t age) {
    return delay.data + ((head + kPartitions - age) % kPartitions) * 2 * kStride;
  }
  float* tapsOf(size_t q, size_t p) { return taps.data + (q * kPartitions + p) * 2 * kStride; }

  // The spectrum of input bits [offset, offset + 512) in stream order (the
  // newest, lowest bit last) as +-1 values.
  void transformFrame(const uint16_t* input, size_t offset, float* spectrum) {
    for (size_t k = 0; k < kFrame; ++k)
      frame.data[k] = 1.0f - 2.0f * static_cast<float>(bitAt(input, offset + kFrame - 1 - k));
    fftwf_execute_split_dft_r2c(forward, frame.data, spectrum, spectrum + kStride);
  }

  void rebuildTaps(const EngineState& engine) {
    for (size_t q = 0; q < patterns; ++q) {
      const uint16_t* image = engine.slot(q + 1);
      for (size_t p = 0; p < kPartitions; ++p) {
        for (size_t k = 0; k < kFrame; ++k) {
          frame.data[k] =
              k < kPartition
                  ? kTapScale * (1.0f - 2.0f * static_cast<float>(bitAt(image, p * kPartition + k)))
                  : 0.0f;
        }
        float* spectrum = tapsOf(q, p);
        fftwf_execute_split_dft_r2c(forward, frame.data, spectrum, spectrum + kStride);
      }
    }
    images.assign(engine.slot(1), engine.slot(1) + size_t{patterns} * kImageWords);
  }

  // Entries of age 1..71 from the window as it stands (the newest entry is
  // made by every call).
  void rebuildDelayLine(const EngineState& engine) {
    for (size_t age = 1; age < kPartitions; ++age)
      transformFrame(engine.inputWindow(), age * kPartition, delayEntry(age));
  }

  bool imagesChanged(const EngineState& engine) const {
    return images.size() != size_t{patterns} * kImageWords ||
           std::memcmp(images.data(), engine.slot(1), images.size() * sizeof(uint16_t)) != 0;
  }
  bool windowChanged(const EngineState& engine) const {
    return !primed ||
           std::memcmp(window.data(), engine.window(), kImageWords * sizeof(uint16_t)) != 0;
  }
};

void FftStateDeleter::operator()(FftState* state) const {
  delete state;
}

namespace {

// sums[g] = sum over p of X_(B-p) H_p for the G patterns from `first` on,
// each input spectrum loaded once for all G. The sums grow in a local array,
// which nothing else can alias, so that the loop over the bins vectorises.
template <size_t G>
void accumulate(FftState& state, size_t first) {
  alignas(64) float re[G][kStride] = {};
  alignas(64) float im[G][kStride] = {};
  for (size_t p = 0; p < kPartitions; ++p) {
    const float* xr = state.delayEntry(p);
    const float* xi = xr + kStride;
    const float* hr[G];
    const float* hi[G];
    for (size_t g = 0; g < G; ++g) {
      hr[g] = state.tapsOf(first + g, p);
      hi[g] = hr[g] + kStride;
    }
    for (size_t g = 0; g < G; ++g) {
      for (size_t k = 0; k < kStride; ++k) {
        re[g][k] += xr[k] * hr[g][k] - xi[k] * hi[g][k];
        im[g][k] += xr[k] * hi[g][k] + xi[k] * hr[g][k];
      }
    }
  }
  for (size_t g = 0; g < G; ++g) {
    float* sums = state.sums.data + 2 * g * kStride;
    std::copy_n(re[g], kStride, sums);
    std::copy_n(im[g], kStride, sums + kStride);
  }
}

// One pattern's 256 counts into its KernelStats; answers the largest residual.
float finishPattern(FftState& state, size_t g, KernelStats& stats) {
  float* re = state.sums.data + 2 * g * kStride;
  fftwf_execute_split_dft_c2r(state.inverse, re, re + kStride, state.output.data);
  const float* values = state.output.data + kPartition;
  float residual = 0.0f;
  uint32_t sum = 0;
  int lowest = 65535;
  int highest = 0;
  for (size_t t = 0; t < kPartition; ++t) {
    const float rounded = (values[t] + kRoundMagic) - kRoundMagic;
    residual = std::max(residual, std::fabs(values[t] - rounded));
    const int count = static_cast<int>(kImageBits / 2) + static_cast<int>(rounded);
    sum += static_cast<uint32_t>(count);
    lowest = std::min(lowest, count);
    highest = std::max(highest, count);
  }
  stats.sum = sum;
  stats.min = static_cast<uint16_t>(std::clamp(lowest, 0, 65535));
  stats.max = static_cast<uint16_t>(std::clamp(highest, 0, 65535));
  return residual;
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
  if (state.imagesChanged(engine)) state.rebuildTaps(engine);
  state.head = (state.head + 1) % kPartitions;
  if (state.windowChanged(engine)) state.rebuildDelayLine(engine);
  state.transformFrame(engine.inputWindow(), 0, state.delayEntry(0));

  float residual = 0.0f;
  size_t q = 0;
  auto group = [&]<size_t G>(std::integral_constant<size_t, G>) {
    accumulate<G>(state, q);
    for (size_t g = 0; g < G; ++g)
      residual = std::max(residual, finishPattern(state, g, engine.kernelStats[q + g]));
    q += G;
  };
  for (; q + 4 <= N;) group(std::integral_constant<size_t, 4>{});
  if constexpr (N % 4 == 3) group(std::integral_constant<size_t, 3>{});
  if constexpr (N % 4 == 2) group(std::integral_constant<size_t, 2>{});
  if constexpr (N % 4 == 1) group(std::integral_constant<size_t, 1>{});

  if (!(residual <= kResidualLimit)) {
    ++state.fallbacks;
    bitLevelBlock(engine, N);
  } else {
    finishBlockShift(engine);
  }
  state.window.assign(engine.window(), engine.window() + kImageWords);
  state.primed = true;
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
  if (state.imagesChanged(engine)) state.rebuildTaps(engine);
  // The next call makes the entry of age 0 and moves the head by one, so the
  // entries of ages 1..71 go where that call will look for them.
  state.head = (state.head + 1) % kPartitions;
  state.rebuildDelayLine(engine);
  state.head = (state.head + kPartitions - 1) % kPartitions;
  state.window.assign(engine.window(), engine.window() + kImageWords);
  state.primed = true;
}

uint64_t fftFallbackBlocks(const EngineState& engine) {
  return engine.fft.state ? engine.fft.state->fallbacks : 0;
}

void forgetFftPlans() {
  fftwf_forget_wisdom();
}
