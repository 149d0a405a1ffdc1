// What the FFT kernel's schedule (kernels_fft.cpp, with its error analysis)
// and its AVX2 build (kernels_fft_avx2.cpp) share: the transform sizes, the
// layout of the taps, and the AVX2 build's entry points.
#pragma once

#include <cstddef>

#include "engine/engine_state.h"

// The head: 8 partitions of 256 taps (taps 0..2,047), transforms of 512,
// every block.
inline constexpr size_t kHeadSize = 256;
inline constexpr size_t kHeadFft = 2 * kHeadSize;
inline constexpr size_t kHeadParts = 8;
inline constexpr size_t kHeadStride = 264;  // 257 bins rounded up to 8 floats
// The tail: 8 partitions of 2,048 taps (taps 2,048..18,431), transforms of
// 4,096, one frame of 2,048 outputs every 8 blocks.
inline constexpr size_t kTailSize = 2048;
inline constexpr size_t kTailFft = 2 * kTailSize;
inline constexpr size_t kTailParts = 8;
inline constexpr size_t kTailStride = 2056;  // 2,049 bins rounded up to 8 floats
// The patterns counted in one pass over a tail delay line.
inline constexpr size_t kTailPass = 6;

// Every transform the kernel plans (each a real one and its inverse; with
// `pairs` also the complex inverse of the head's pairs), for the wisdom made
// at build time (tools/fftw_wisdomgen.cpp); a test checks that nothing else
// is planned.
struct PlannedTransform {
  size_t size;
  bool single;
  bool pairs;
};
inline constexpr PlannedTransform kFftPlannedTransforms[] = {
    {kHeadFft, true, true},    // the head's input and outputs
    {kHeadFft, false, false},  // the head's taps
    {kTailFft, false, false},  // the tail's input and taps, and the outputs it checks in double
    {kTailFft, true, true},    // the tail's outputs
};

// The taps of a pattern are kept so that the multiply-adds read them as one
// stream: for every 8 bins, the real parts of partition 0, its imaginary
// parts, then those of partition 1, and so on. This is where real part
// (im = false) or imaginary part of bin k of partition p lies.
constexpr size_t tapIndex(size_t parts, size_t p, size_t k, bool im) {
  return ((k / 8) * parts + p) * 16 + (im ? 8 : 0) + k % 8;
}

// The multiply-adds and the finish with AVX2 and fused multiply-adds,
// chosen at run time where the processor has them; the error bound holds
// for both builds, and the values they give are those of the plain build's
// conversions. x[p] is the input spectrum of partition p (split, re then im
// at the stride), h[g] pattern g's taps (tapIndex).
namespace fft_avx2 {

// Whether this build has them at all (x86 only).
bool built();
// The head's sums of G = 1..4 patterns, written as the inverse transforms of
// kHeadFft read them: out[i] for i < G / 2 the complex input a + i b of
// patterns 2 i and 2 i + 1 (all bins, the upper half mirrored), and for an
// odd G out[G / 2] the last pattern's bins 0..kHeadFft/2, interleaved.
template <size_t G>
void headSums(const float* const* x, const float* const* h, float* const* out);
// The tail's sums of G = 1..6 patterns as headSums gives the head's, for
// inverse transforms of kTailFft, without bins 0 and kTailFft/2 (zero):
// edges[2 g] and edges[2 g + 1] hold their real parts for pattern g, and
// power[g] the sum of the squared magnitudes of its other bins, in double.
template <size_t G>
void tailSums(const float* const* x, const float* const* h, float* const* out, double* power,
              float* edges);
// One pattern's tail sums, all bins 0..kTailFft/2, interleaved.
void tailBins(const float* const* x, const float* h, float* out);
// A pair's tail outputs kTailSize.. of its complex inverse, y (first's and
// second's interleaved), with their bins 0 and kTailFft/2 added back from
// edges (those of first, then of second), in double precision.
void addEdges(const float* y, const float* edges, double* first, double* second);
// One pattern's 256 counts (head plus tail) into its KernelStats; answers
// the largest rounding residual, or infinity for a value out of range or
// not a number.
double finish(const float* head, const double* tail, KernelStats& stats);
// The same for two patterns from their pair's complex output, `out` holding
// (first, second) interleaved for the block's 256 steps.
double finishPair(const float* out, const double* tailA, const double* tailB, KernelStats& a,
                  KernelStats& b);

}  // namespace fft_avx2
