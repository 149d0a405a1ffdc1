// The FFT kernel's adapter to FFTW on its own: the split spectra it gives
// against a directly computed transform, its inverses, and the conversions'
// two builds.
#include "engine/fftw_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/kernels.h"

namespace {

using fftw_adapter::Buffer;
using fftw_adapter::Transform;

constexpr size_t kSize = 64;
constexpr size_t kStride = 40;  // 33 bins, rounded up as the kernel rounds its strides

std::vector<double> randomSignal(uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> x(kSize);
  for (double& v : x) v = value(random);
  return x;
}

// The processors on which the kernel takes the conversions' AVX2 build.
bool hasAvx2AndFma() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// Bin k of the forward transform, sum over t of x[t] e^(-2 pi i k t / n).
std::complex<double> directBin(const std::vector<double>& x, size_t k) {
  std::complex<double> sum = 0;
  for (size_t t = 0; t < x.size(); ++t)
    sum += x[t] *
           std::polar(1.0, -2.0 * std::numbers::pi * double(k * t % x.size()) / double(x.size()));
  return sum;
}

template <typename R>
class FftwAdapter : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(FftwAdapter, Precisions);

// Bins 0..n/2 in split form (re at k, im at stride + k), the inverse
// unnormalised (n times the signal); both builds of the conversions give the
// same floats.
TYPED_TEST(FftwAdapter, SplitSpectrumIsTheTransformAndInvertsToNTimesTheSignal) {
  using R = TypeParam;
  // The spectra are single precision in both: a bin's rounding is about
  // 1e-6 here, a layout or sign fault an error of the values' own size.
  constexpr double kTolerance = 1e-3;
  const std::vector<double> x = randomSignal(7);
  Buffer<R> real(kSize);
  Buffer<float> spectrum(2 * kStride);
  Buffer<float> other(2 * kStride);
  Transform<R> plain(kSize, kStride, real.data, false, false);
  Transform<R> avx2(kSize, kStride, real.data, false, hasAvx2AndFma());

  for (size_t t = 0; t < kSize; ++t) real.data[t] = static_cast<R>(x[t]);
  plain.toSpectrum(real.data, spectrum.data);
  for (size_t k = 0; k <= kSize / 2; ++k) {
    const std::complex<double> want = directBin(x, k);
    EXPECT_NEAR(spectrum.data[k], want.real(), kTolerance) << "re " << k;
    EXPECT_NEAR(spectrum.data[kStride + k], want.imag(), kTolerance) << "im " << k;
  }
  for (size_t t = 0; t < kSize; ++t) real.data[t] = static_cast<R>(x[t]);
  avx2.toSpectrum(real.data, other.data);
  for (size_t k = 0; k <= kSize / 2; ++k) {
    EXPECT_EQ(other.data[k], spectrum.data[k]) << "re " << k;
    EXPECT_EQ(other.data[kStride + k], spectrum.data[kStride + k]) << "im " << k;
  }

  plain.toReal(spectrum.data, real.data);
  for (size_t t = 0; t < kSize; ++t) EXPECT_NEAR(real.data[t], kSize * x[t], 10 * kTolerance) << t;
}

// One complex inverse of a + i b gives the upper halves of both real
// inverses, as from split spectra (toRealPair) so from packed bins
// (pairToReal).
TEST(FftwAdapter, PairInverseGivesBothSignals) {
  const std::vector<double> a = randomSignal(1);
  const std::vector<double> b = randomSignal(2);
  Buffer<float> real(kSize);
  Buffer<float> spectra(4 * kStride);
  Transform<float> transform(kSize, kStride, real.data, true, false);
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<double>& x = i == 0 ? a : b;
    for (size_t t = 0; t < kSize; ++t) real.data[t] = static_cast<float>(x[t]);
    transform.toSpectrum(real.data, spectra.data + 2 * i * kStride);
  }
  const float* sa = spectra.data;
  const float* sb = spectra.data + 2 * kStride;
  std::vector<float> first(kSize / 2), second(kSize / 2);
  transform.toRealPair(sa, sb, first.data(), second.data());

  Buffer<float> packed(2 * kSize);
  fftw_adapter::Convert::pack(sa, sa + kStride, sb, sb + kStride, kSize, packed.data);
  const float* both = transform.pairToReal(packed.data);
  for (size_t t = 0; t < kSize / 2; ++t) {
    EXPECT_NEAR(first[t], kSize * a[kSize / 2 + t], 1e-3) << t;
    EXPECT_NEAR(second[t], kSize * b[kSize / 2 + t], 1e-3) << t;
    EXPECT_EQ(both[2 * t], first[t]) << t;
    EXPECT_EQ(both[2 * t + 1], second[t]) << t;
  }
}

// A transform made before the plans are forgotten keeps working, and one
// made after gives the same values.
TEST(FftwAdapter, ForgottenPlansAreMadeAgain) {
  const std::vector<double> x = randomSignal(3);
  Buffer<double> real(kSize);
  Buffer<float> before(2 * kStride);
  Buffer<float> after(2 * kStride);
  Transform<double> kept(kSize, kStride, real.data, false, false);
  forgetFftPlans();
  Transform<double> fresh(kSize, kStride, real.data, false, false);
  std::copy(x.begin(), x.end(), real.data);
  kept.toSpectrum(real.data, before.data);
  std::copy(x.begin(), x.end(), real.data);
  fresh.toSpectrum(real.data, after.data);
  for (size_t k = 0; k < 2 * kStride; ++k) EXPECT_EQ(after.data[k], before.data[k]) << k;
}

// The wisdom made at build time holds every plan the kernel makes, for one
// pattern and for twelve, in either build: a start plans none itself.
TEST(FftwAdapter, TheKernelsPlansAllComeFromTheWisdomMadeAtBuildTime) {
  forgetFftPlans();
  auto engine = std::make_unique<EngineState>();
  for (const bool plain : {false, true}) {
    useFftPlainBuild(plain);
    for (const uint8_t n : {1, 12}) {
      prepareFftKernel(*engine, n);
      fftKernel(n)(*engine);
    }
    engine->fft.state.reset();
  }
  useFftPlainBuild(false);
  EXPECT_EQ(fftPlansWithoutWisdom(), 0u);
  // Planned outside the wisdom: counted.
  Buffer<double> real(kSize);
  Transform<double> other(kSize, kStride, real.data, false, false);
  EXPECT_EQ(fftPlansWithoutWisdom(), 2u);
}

}  // namespace
