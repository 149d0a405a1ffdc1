#include "engine/fftw_adapter.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

#include "engine/kernels.h"

namespace fftw_adapter {

// The wisdom of the kernel's transforms, made at build time
// (tools/fftw_wisdomgen.cpp).
extern const char* const kWisdomDouble;
extern const char* const kWisdomSingle;

void* allocate(size_t bytes) {
  void* data = fftw_malloc(bytes);
  if (!data) throw std::bad_alloc();
  return data;
}

void release(void* data) {
  fftw_free(data);
}

namespace {

// FFTW in both precisions: the pair's complex inverse is only ever made in
// single precision.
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
  static void execute(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
  static void execute(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
  static void destroy(Plan p) { fftw_destroy_plan(p); }
  static void forget() { fftw_forget_wisdom(); }
  static void learn() { fftw_import_wisdom_from_string(kWisdomDouble); }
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
  static void learn() { fftwf_import_wisdom_from_string(kWisdomSingle); }
};

// FFTW's interleaved complex type is R[2], so bins of R are its arrays.
template <typename R>
typename Fftw<R>::Complex* complexOf(R* bins) {
  return reinterpret_cast<typename Fftw<R>::Complex*>(bins);
}

// Plans estimated (FFTW_ESTIMATE): measured ones were no faster a block for
// these sizes, and left each plan to the timing noise of its moment.
constexpr unsigned kPlanning = FFTW_ESTIMATE;

std::mutex& planMutex() {
  static std::mutex mutex;
  return mutex;
}

// Under planMutex: whether the wisdom made at build time has been imported
// since the start or since forgetFftPlans, and the plans made without it.
template <typename R>
bool wisdomLearnt = false;
size_t plansWithoutWisdom = 0;

// A plan from the wisdom made at build time, which gives the plan that
// planning here would make (on the machine that made it) without the
// planner's search; else planned.
template <typename R, typename Make>
typename Fftw<R>::Plan planned(Make make) {
  if (!wisdomLearnt<R>) {
    Fftw<R>::learn();
    wisdomLearnt<R> = true;
  }
  if (const auto plan = make(kPlanning | FFTW_WISDOM_ONLY)) return plan;
  ++plansWithoutWisdom;
  return make(kPlanning);
}

}  // namespace

// Made once in the process and shared by every transform, each executing
// them on arrays of its own (FFTW's new-array execution: all arrays come
// from fftw_malloc, so are aligned alike). forgetFftPlans drops them; a
// transform still holding them keeps them.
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

namespace {

// By size.
template <typename R>
std::map<size_t, std::shared_ptr<const Plans<R>>>& planCache() {
  static std::map<size_t, std::shared_ptr<const Plans<R>>> cache;
  return cache;
}

template <typename R>
std::shared_ptr<const Plans<R>> plansFor(size_t n, R* real, R* bins, R* pairIn, R* pairOut) {
  const std::lock_guard<std::mutex> lock(planMutex());
  std::shared_ptr<const Plans<R>>& cached = planCache<R>()[n];
  if (!cached || (pairIn && !cached->pair)) {
    auto plans = std::make_shared<Plans<R>>();
    const int size = static_cast<int>(n);
    plans->forward = planned<R>(
        [&](unsigned flags) { return Fftw<R>::r2c(size, real, complexOf(bins), flags); });
    plans->inverse = planned<R>(
        [&](unsigned flags) { return Fftw<R>::c2r(size, complexOf(bins), real, flags); });
    if constexpr (std::is_same_v<R, float>) {
      if (pairIn)
        plans->pair = planned<R>([&](unsigned flags) {
          return Fftw<R>::c2c(size, complexOf(pairIn), complexOf(pairOut), flags);
        });
    }
    if (!plans->forward || !plans->inverse || (pairIn && !plans->pair)) throw std::bad_alloc();
    cached = std::move(plans);
  }
  return cached;
}

template <typename R>
void splitPlain(const R* b, size_t n, float* re, float* im) {
  Convert::split(b, n, re, im);
}

}  // namespace

template <typename R>
Transform<R>::Transform(size_t n, size_t s, R* real, bool pairs, bool avx2)
    : size_(n), stride_(s), avx2_(avx2) {
  bins_ = static_cast<R*>(allocate((n / 2 + 1) * 2 * sizeof(R)));
  try {
    if (pairs) {
      if constexpr (!std::is_same_v<R, float>) throw std::invalid_argument("pairs in double");
      pairIn_ = static_cast<R*>(allocate(n * 2 * sizeof(R)));
      pairOut_ = static_cast<R*>(allocate(n * 2 * sizeof(R)));
    }
    plans_ = plansFor<R>(n, real, bins_, pairIn_, pairOut_);
  } catch (...) {
    release(bins_);
    release(pairIn_);
    release(pairOut_);
    throw;
  }
}

template <typename R>
Transform<R>::~Transform() {
  release(bins_);
  release(pairIn_);
  release(pairOut_);
}

template <typename R>
void Transform<R>::toSpectrum(R* real, float* spectrum) const {
  Fftw<R>::execute(plans_->forward, real, complexOf(bins_));
  if (avx2_) {
    splitAvx2(bins_, size_, spectrum, spectrum + stride_);
  } else {
    splitPlain(bins_, size_, spectrum, spectrum + stride_);
  }
}

template <typename R>
void Transform<R>::toReal(const float* spectrum, R* real) const {
  Convert::join(spectrum, spectrum + stride_, size_, bins_);
  Fftw<R>::execute(plans_->inverse, complexOf(bins_), real);
}

template <typename R>
void Transform<R>::binsToReal(R* in, R* real) const {
  Fftw<R>::execute(plans_->inverse, complexOf(in), real);
}

template <typename R>
void Transform<R>::toRealPair(const float* a, const float* b, R* first,
                              R* second) const requires std::is_same_v<R, float> {
  Convert::pack(a, a + stride_, b, b + stride_, size_, pairIn_);
  Fftw<R>::execute(plans_->pair, complexOf(pairIn_), complexOf(pairOut_));
  const R* out = pairOut_ + size_;  // complex element size / 2
  for (size_t t = 0; t < size_ / 2; ++t) {
    first[t] = out[2 * t];
    second[t] = out[2 * t + 1];
  }
}

template <typename R>
const R* Transform<R>::pairToReal(R* in) const requires std::is_same_v<R, float> {
  Fftw<R>::execute(plans_->pair, complexOf(in), complexOf(pairOut_));
  return pairOut_ + size_;
}

// Member by member: the pair's members exist only in single precision.
template Transform<float>::Transform(size_t, size_t, float*, bool, bool);
template Transform<float>::~Transform();
template void Transform<float>::toSpectrum(float*, float*) const;
template void Transform<float>::toReal(const float*, float*) const;
template void Transform<float>::binsToReal(float*, float*) const;
template void Transform<float>::toRealPair(const float*, const float*, float*, float*) const;
template const float* Transform<float>::pairToReal(float*) const;
template Transform<double>::Transform(size_t, size_t, double*, bool, bool);
template Transform<double>::~Transform();
template void Transform<double>::toSpectrum(double*, float*) const;
template void Transform<double>::toReal(const float*, double*) const;
template void Transform<double>::binsToReal(double*, double*) const;

}  // namespace fftw_adapter

void forgetFftPlans() {
  const std::lock_guard<std::mutex> lock(fftw_adapter::planMutex());
  fftw_adapter::planCache<double>().clear();
  fftw_adapter::planCache<float>().clear();
  fftw_adapter::Fftw<double>::forget();
  fftw_adapter::Fftw<float>::forget();
  fftw_adapter::wisdomLearnt<double> = false;
  fftw_adapter::wisdomLearnt<float> = false;
  fftw_adapter::plansWithoutWisdom = 0;
}

size_t fftPlansWithoutWisdom() {
  const std::lock_guard<std::mutex> lock(fftw_adapter::planMutex());
  return fftw_adapter::plansWithoutWisdom;
}
