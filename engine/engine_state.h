// The comparison engine's records: the work array of slope bits (the input
// window and the twelve image slots), the match table, the kernels'
// statistics and the per-pattern scores of a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/slope_bits.h"
#include "library/pattern_number.h"

using CoincidenceScore = uint8_t;  // 0..54

inline constexpr size_t kNewestWords = 16;                         // one block of 256 slope bits
inline constexpr size_t kImageWords = 1152;                        // 18,432 bits, three seconds
inline constexpr size_t kInputWords = kNewestWords + kImageWords;  // 1,168
inline constexpr size_t kImageSlots = 12;
inline constexpr size_t kWorkWords = kInputWords + kImageSlots * kImageWords;
inline constexpr uint16_t kImageBits = 18432;
inline constexpr size_t kBlockSamples = 256;

struct KernelStats {
  uint32_t sum = 0;
  uint16_t min = 65535;
  uint16_t max = 0;
};

struct EngineState;
struct Program;
// One block for a fixed set of slots; chosen once per run (see kernels.h).
using Kernel = void (*)(EngineState&);
// The kernels a run can be served by (see kernels.h).
enum class KernelKind : uint8_t { None, Scalar, Portable, Avx2, Fft };
// One block's step of a run: kernel, scores, decisions (see compare_step.h).
using CompareStep = void (*)(Program&);

// The window and the slots share one array so that word w of the window and
// word w of slot k lie exactly 1,152 x k words apart. The 64-byte alignment
// puts the window (32 bytes in) and every slot on a 32-byte boundary, which
// the wide kernels load from.
struct alignas(64) WorkArray {
  std::array<uint16_t, kWorkWords> words{};
};

// Work space of the wide kernels: the input window as it stood at the
// call's start, shifted down by 0..63 bits, so that each of the 256 steps
// reads its window from one copy instead of shifting 292 quadwords.
inline constexpr size_t kShiftedQwords = kInputWords / 4;  // 292
struct alignas(64) ShiftedWindows {
  std::array<uint64_t, 64 * kShiftedQwords> qwords{};
};

// The FFT kernel's plans, delay line and image spectra (engine/kernels_fft.cpp).
// A copy starts with no state of its own: the kernel rebuilds what it needs
// from the work array. The spectra of images and windows are shared by an
// engine and its copies, each kept with the bits it was made from, so that
// a state for another count or on a copy does not transform them again;
// a state it no longer needs is left to them too.
struct FftState;
struct FftSpectra;
struct FftStateDeleter {
  void operator()(FftState* state) const;
};
struct FftHolder {
  std::unique_ptr<FftState, FftStateDeleter> state;
  std::shared_ptr<FftSpectra> spectra;
  FftHolder();
  ~FftHolder();
  FftHolder(const FftHolder& other) : spectra(other.spectra) {}
  FftHolder& operator=(const FftHolder& other) {
    state.reset();
    spectra = other.spectra;
    return *this;
  }
  FftHolder(FftHolder&&) = default;
  FftHolder& operator=(FftHolder&&) = default;
};

struct EngineState {
  FilterState filter;    // shared by every caller of lowPassFilter
  EncoderState encoder;  // shared by every caller of encodeSlopeBits

  // newestBits (16 words), window (1,152 words), slots 1..12 (1,152 words each).
  WorkArray work;

  MatchTable matchTable{};
  std::array<KernelStats, kImageSlots> kernelStats{};

  // Per compared pattern k = 0..11 (image in slot k + 1, statistics in kernelStats[k]).
  std::array<CoincidenceScore, kImageSlots> score{};
  std::array<uint8_t, kImageSlots> latched{};
  std::array<uint16_t, kImageSlots> coincidenceCount{};
  std::array<PatternNumber, kImageSlots> comparedList{};
  uint8_t comparedCount = 0;
  // The run's index of the block being compared (the card's blocks counted
  // from the capture's start).
  uint32_t runBlock = 0;

  ShiftedWindows shifted;  // kernel scratch, meaningless between calls
  FftHolder fft;           // the FFT kernel's state, rebuilt whenever it no longer fits

  // The kind of kernel measured fastest for n patterns, at [n - 1] (None
  // while not yet measured).
  std::array<KernelKind, kImageSlots> chosenKernel{};
  // The kind of kernel serving the current run.
  KernelKind runKernel = KernelKind::None;
  // The kernel the current run uses, chosen at the run start.
  Kernel kernel = nullptr;
  // The step that calls it, chosen with it.
  CompareStep currentKernel = nullptr;

  // Performance test: performanceTable[n - 1] is the percentage for n patterns.
  std::array<uint16_t, kImageSlots> performanceTable{};
  uint16_t randomState = 0x0F0F;

  // The whole input window, newestBits first (1,168 words).
  uint16_t* inputWindow() { return work.words.data(); }
  const uint16_t* inputWindow() const { return work.words.data(); }
  uint16_t* newestBits() { return work.words.data(); }
  const uint16_t* newestBits() const { return work.words.data(); }
  uint16_t* window() { return work.words.data() + kNewestWords; }
  const uint16_t* window() const { return work.words.data() + kNewestWords; }
  // k = 1..12
  uint16_t* slot(size_t k) { return work.words.data() + kNewestWords + k * kImageWords; }
  const uint16_t* slot(size_t k) const {
    return work.words.data() + kNewestWords + k * kImageWords;
  }
};
