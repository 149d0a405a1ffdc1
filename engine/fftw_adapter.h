// The FFT kernel's adapter to FFTW: buffers from FFTW's allocator, plans
// made once in the process, real transforms in single and double precision
// between reals and split spectra (bins 0..n/2: re, then im at a stride),
// and the conversions between FFTW's interleaved bins and the split form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace fftw_adapter {

// FFTW's aligned allocation; throws std::bad_alloc when it fails.
void* allocate(size_t bytes);
void release(void* data);

// Zeroed, and aligned as FFTW's own arrays, so that plans made on one
// buffer execute on any other.
template <typename T>
struct Buffer {
  T* data = nullptr;
  explicit Buffer(size_t count) : data(static_cast<T*>(allocate(count * sizeof(T)))) {
    std::fill_n(data, count, T{0});
  }
  ~Buffer() { release(data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
};
// Transforms and outputs in double precision; stored spectra in single.
using RealBuffer = Buffer<double>;
using BinBuffer = Buffer<float>;

// The conversions between interleaved bins of R (re, im pairs) and split
// single precision spectra.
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
  // The complex input a + i b of two real signals' split spectra, all n
  // bins, in single precision, as the kernel's AVX2 build also forms it.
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
// Convert::split compiled for AVX2 (engine/kernels_fft_avx2.cpp); only for
// a processor that has it. Same values as the plain build: it only converts.
void splitAvx2(const float* b, size_t n, float* re, float* im);
void splitAvx2(const double* b, size_t n, float* re, float* im);

// The plans of one size and precision, shared by every transform of them.
template <typename R>
struct Plans;

// A real transform of `size` in precision R and its unnormalised inverse,
// between `size` reals and split bins (re, then im at `stride`). FFTW works
// on interleaved bins; the split form is made here, which is cheaper than
// FFTW's own split interface. The arrays handed in must come from Buffer.
template <typename R>
class Transform {
 public:
  // `real` is only planned on. `pairs` (single precision only): also the
  // complex inverse of size `size` that the pair calls use. `avx2`: the
  // conversions in their AVX2 build.
  Transform(size_t n, size_t s, R* real, bool pairs, bool avx2);
  ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  size_t size() const { return size_; }
  size_t stride() const { return stride_; }
  // The transform's own n/2 + 1 interleaved bins, which binsToReal may be
  // handed in place.
  R* bins() const { return bins_; }
  // real -> split spectrum
  void toSpectrum(R* real, float* spectrum) const;
  // split spectrum -> real
  void toReal(const float* spectrum, R* real) const;
  // The same from bins already interleaved in `in`, n/2 + 1 of them (a
  // Buffer; it is overwritten).
  void binsToReal(R* in, R* real) const;
  // Two split spectra of real signals a and b -> a in first[], b in second[]
  // (elements size / 2 .. size - 1 of each), by one complex inverse of a + i b.
  void toRealPair(const float* a, const float* b, R* first,
                  R* second) const requires std::is_same_v<R, float>;
  // A pair's complex input `in`, all `size` bins interleaved as
  // Convert::pack forms them (a Buffer) -> its outputs size / 2 .. size - 1,
  // a's and b's interleaved.
  const R* pairToReal(R* in) const requires std::is_same_v<R, float>;

 private:
  size_t size_;
  size_t stride_;
  R* bins_;  // n/2 + 1 interleaved bins
  R* pairIn_ = nullptr;
  R* pairOut_ = nullptr;
  std::shared_ptr<const Plans<R>> plans_;
  bool avx2_;
};
// Defined in fftw_adapter.cpp for float and double.

}  // namespace fftw_adapter
