// Writes FFTW's wisdom for every transform the FFT kernel plans
// (kFftPlannedTransforms), as C++ strings, so that a start imports its plans
// instead of planning them: planning them took longer than all the rest of
// the kernel's set-up.
//
//   ev_fftw_wisdomgen OUT.cpp
#include <fftw3.h>

#include <cstdio>
#include <cstdlib>

#include "engine/kernels_fft.h"

namespace {

// The arrays and flags as the adapter (engine/fftw_adapter.cpp) plans on:
// out of place, from fftw_malloc, estimated. The wisdom outlives the plans.
void plan(const PlannedTransform& t) {
  const int n = static_cast<int>(t.size);
  if (t.single) {
    float* real = fftwf_alloc_real(t.size);
    fftwf_complex* bins = fftwf_alloc_complex(t.size / 2 + 1);
    fftwf_complex* in = fftwf_alloc_complex(t.size);
    fftwf_complex* out = fftwf_alloc_complex(t.size);
    fftwf_destroy_plan(fftwf_plan_dft_r2c_1d(n, real, bins, FFTW_ESTIMATE));
    fftwf_destroy_plan(fftwf_plan_dft_c2r_1d(n, bins, real, FFTW_ESTIMATE));
    if (t.pairs) fftwf_destroy_plan(fftwf_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_ESTIMATE));
    for (void* data : {static_cast<void*>(real), static_cast<void*>(bins), static_cast<void*>(in),
                       static_cast<void*>(out)})
      fftwf_free(data);
  } else {
    double* real = fftw_alloc_real(t.size);
    fftw_complex* bins = fftw_alloc_complex(t.size / 2 + 1);
    fftw_destroy_plan(fftw_plan_dft_r2c_1d(n, real, bins, FFTW_ESTIMATE));
    fftw_destroy_plan(fftw_plan_dft_c2r_1d(n, bins, real, FFTW_ESTIMATE));
    fftw_free(real);
    fftw_free(bins);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ev_fftw_wisdomgen OUT.cpp\n");
    return 2;
  }
  for (const PlannedTransform& t : kFftPlannedTransforms) plan(t);
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  char* wisdomDouble = fftw_export_wisdom_to_string();
  char* wisdomSingle = fftwf_export_wisdom_to_string();
  std::fprintf(out,
               "// Made by ev_fftw_wisdomgen on the machine that built the program.\n"
               "namespace fftw_adapter {\n"
               "extern const char* const kWisdomDouble;\n"
               "extern const char* const kWisdomSingle;\n"
               "const char* const kWisdomDouble = R\"wisdom(%s)wisdom\";\n"
               "const char* const kWisdomSingle = R\"wisdom(%s)wisdom\";\n"
               "}  // namespace fftw_adapter\n",
               wisdomDouble, wisdomSingle);
  std::free(wisdomDouble);
  std::free(wisdomSingle);
  fftw_cleanup();
  fftwf_cleanup();
  return std::fclose(out) == 0 ? 0 : 1;
}
