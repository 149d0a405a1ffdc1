// The correlation kernels: one block of 256 one-bit shifts of the input
// window, each followed by a count against every searched image slot,
// reduced to KernelStats per pattern.
//
// scalarKernel counts agreements against slot 1 (processors without MMX).
// The wide kernels count disagreements against slots 1..n, n = 5..12, each
// n its own unrolled instance; they come in two variants that give
// identical results, chosen once at start from CPUID. The FFT kernel gives
// the same counts for n = 1..12 by an exact FFT correlation; which of them
// serves a run is measured at its start (chooseKernel).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine_state.h"

// kernels_scalar.cpp

// Agreement counts for slot 1, through the match table; writes kernelStats[0].
void scalarKernel(EngineState& engine);

// kernel_choice.cpp: the kernel table and the choice of kernel for a run

enum class KernelIsa { Avx2, Portable };

// AVX2 with the hardware popcount when the host has both, else Portable.
KernelIsa detectKernelIsa();

// The variants one by one, for the tests and the benchmark.
Kernel portableKernel(uint8_t n);
Kernel avx2Kernel(uint8_t n);  // nullptr when this build has no AVX2 variant

// The floor a wide kernel stands on, for the benchmark: only the XOR and bit
// count of 256 x n x 1,152 window and image words (slots 1..n), with no
// shift; returns the total of the counts. nullptr where the variant is
// missing or n is outside 5..12.
using BoundCount = uint64_t (*)(const EngineState&);
BoundCount boundCount(uint8_t n, KernelIsa isa);

// "scalar", "auto" for None, and for the kinds a host can force their
// names in pc/kernel_names.h.
const char* kernelKindName(KernelKind kind);
// The kernel of `kind` for a run of comparedCount (1..12) patterns, nullptr
// where it cannot serve it (Scalar serves only one pattern; the bit counting
// kernels serve 1..5 by their five-slot instance; Avx2 needs the processor's).
Kernel kernelOf(KernelKind kind, uint8_t comparedCount);

// The kind a forcing name of pc::kKernelNames gives; None (the choice by
// measurement) for "", "auto" and anything else.
KernelKind kernelNamed(std::string_view name);

// Times one block of `kernel` on `engine`, in any unit that grows with time
// (the machine's timer clocks in a run).
using BlockTimer = std::function<uint64_t(EngineState& engine, Kernel kernel)>;

// Kernels already timed on an engine whose work array has not changed
// since, with their times: one kernel serves several counts (the five-slot
// bit counting kernel serves one to five patterns).
using KernelTimes = std::vector<std::pair<Kernel, uint64_t>>;

// The kind that serves a run of comparedCount patterns: Scalar without MMX;
// else `forced` when it can serve, else the fastest candidate (FFT, AVX2,
// and portable bit counting where there is no AVX2), each timed by
// timeBlock on a copy of the engine: the best of three blocks after one that
// is not timed. A candidate in `times` is not timed again, and one timed is
// added to it. Nothing of `engine` changes but the remembered choice, so
// the measurement is made once per count.
KernelKind chooseKernel(EngineState& engine, uint8_t comparedCount, bool mmxPresent,
                        KernelKind forced, const BlockTimer& timeBlock,
                        KernelTimes* times = nullptr);
// Whether chooseKernel with these arguments would time anything.
bool choiceMeasures(const EngineState& engine, uint8_t comparedCount, bool mmxPresent,
                    KernelKind forced);

// kernels_fft.cpp

// The exact FFT correlation kernel for n = 1..12 (writes kernelStats[0..n-1]);
// nullptr for any other n. Its delay line is rebuilt from the work array
// whenever the window or the images are not what it left behind.
Kernel fftKernel(uint8_t n);
// Plans, transforms the images and builds the delay line from the window
// as it stands, so that the first block of a run costs what every block does.
void prepareFftKernel(EngineState& engine, uint8_t n);
// Blocks that the FFT kernel handed to bit counting because a rounding
// residual came too close to the margin (0 in every test).
uint64_t fftFallbackBlocks(const EngineState& engine);
// The largest error of any value the FFT kernel computes, in counts, as
// derived in kernels_fft.cpp; below 1/2, so every rounded count is exact.
inline constexpr double kFftErrorBound = 0.22;
// The largest rounding residual |x - round(x)| the FFT kernel has met.
double fftLargestResidual(const EngineState& engine);
// Tail outputs (a pattern's frame) that the FFT kernel transformed in double
// precision because their size would have let single precision's error grow
// past its share of the bound.
uint64_t fftDoubleTails(const EngineState& engine);
// For tests: FFT kernel states made from now on use the plain build of
// their multiply-adds and conversions, as on a processor without AVX2.
void useFftPlainBuild(bool plain);

// fftw_adapter.cpp

// Drops the plans and what FFTW has learnt in this process, so that the
// next plans are made afresh, as at a program start.
void forgetFftPlans();
// The plans made since the start or forgetFftPlans for which the wisdom
// made at build time had nothing (each planned at run time instead).
size_t fftPlansWithoutWisdom();
