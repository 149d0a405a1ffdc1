// The kernel table and the choice of kernel for a run: which variant serves
// which kind and pattern count, their names, and the measurement at a run's
// start.
#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "engine/kernel_common.h"
#include "engine/kernels.h"
#include "pc/config.h"
#include "pc/kernel_names.h"

namespace {

// The kinds a host can force, which are also the candidates of the choice,
// each at the place of its name in pc::kKernelNames.
constexpr std::array<KernelKind, pc::kKernelNames.size()> kForcedKinds = {
    KernelKind::Fft, KernelKind::Avx2, KernelKind::Portable};
static_assert(std::ranges::find(kForcedKinds, KernelKind::None) == kForcedKinds.end(),
              "a kind for every name");

}  // namespace

KernelIsa detectKernelIsa() {
  // The host processor as the machine's configuration found it, once.
  if (avx2_kernels::built() && pc::hostIsa().avx2) {
    return KernelIsa::Avx2;
  }
  return KernelIsa::Portable;
}

Kernel portableKernel(uint8_t n) {
  return portable_kernels::kernel(n);
}

Kernel avx2Kernel(uint8_t n) {
  return avx2_kernels::built() ? avx2_kernels::kernel(n) : nullptr;
}

BoundCount boundCount(uint8_t n, KernelIsa isa) {
  return isa == KernelIsa::Avx2 ? (avx2_kernels::built() ? avx2_kernels::bound(n) : nullptr)
                                : portable_kernels::bound(n);
}

const char* kernelKindName(KernelKind kind) {
  // The names are views of string literals, so end in a zero.
  for (size_t i = 0; i < kForcedKinds.size(); ++i)
    if (kForcedKinds[i] == kind) return pc::kKernelNames[i].data();
  return kind == KernelKind::Scalar ? "scalar" : pc::kAutoKernelName.data();
}

Kernel kernelOf(KernelKind kind, uint8_t comparedCount) {
  if (comparedCount < 1 || comparedCount > kImageSlots) return nullptr;
  const uint8_t wide = std::max<uint8_t>(comparedCount, 5);
  switch (kind) {
    case KernelKind::Scalar:
      return comparedCount == 1 ? scalarKernel : nullptr;
    case KernelKind::Portable:
      return portableKernel(wide);
    case KernelKind::Avx2:
      return detectKernelIsa() == KernelIsa::Avx2 ? avx2Kernel(wide) : nullptr;
    case KernelKind::Fft:
      return fftKernel(comparedCount);
    case KernelKind::None:
      break;
  }
  return nullptr;
}

KernelKind kernelNamed(std::string_view name) {
  for (size_t i = 0; i < kForcedKinds.size(); ++i)
    if (name == pc::kKernelNames[i]) return kForcedKinds[i];
  return KernelKind::None;
}

bool choiceMeasures(const EngineState& engine, uint8_t comparedCount, bool mmxPresent,
                    KernelKind forced) {
  if (comparedCount < 1 || comparedCount > kImageSlots || !mmxPresent) return false;
  if (forced != KernelKind::None && kernelOf(forced, comparedCount)) return false;
  return engine.chosenKernel[comparedCount - 1u] == KernelKind::None;
}

namespace {

// The best of three timed blocks after one that is not timed (for the FFT
// kernel the untimed one plans and builds its delay line).
uint64_t timeKernel(const EngineState& engine, Kernel kernel, const BlockTimer& timeBlock) {
  auto copy = std::make_unique<EngineState>(engine);
  kernel(*copy);
  uint64_t best = UINT64_MAX;
  for (int i = 0; i < 3; ++i) best = std::min(best, timeBlock(*copy, kernel));
  return best;
}

}  // namespace

KernelKind chooseKernel(EngineState& engine, uint8_t comparedCount, bool mmxPresent,
                        KernelKind forced, const BlockTimer& timeBlock, KernelTimes* times) {
  if (comparedCount < 1 || comparedCount > kImageSlots) return KernelKind::None;
  if (!mmxPresent) return comparedCount == 1 ? KernelKind::Scalar : KernelKind::None;
  if (forced != KernelKind::None && kernelOf(forced, comparedCount)) return forced;
  KernelKind& remembered = engine.chosenKernel[comparedCount - 1u];
  if (remembered != KernelKind::None) return remembered;
  KernelKind best = KernelKind::Portable;
  uint64_t bestTime = UINT64_MAX;
  const bool avx2 = kernelOf(KernelKind::Avx2, comparedCount) != nullptr;
  for (KernelKind kind : kForcedKinds) {
    const Kernel kernel = kernelOf(kind, comparedCount);
    // The portable kernel counts as the AVX2 one does, only without the
    // vector instructions: where those exist it cannot win.
    if (!kernel || (kind == KernelKind::Portable && avx2)) continue;
    const auto timed = times ? std::ranges::find(*times, kernel, &KernelTimes::value_type::first)
                             : KernelTimes::iterator{};
    const bool known = times && timed != times->end();
    const uint64_t time = known ? timed->second : timeKernel(engine, kernel, timeBlock);
    if (times && !known) times->emplace_back(kernel, time);
    if (time < bestTime) {
      bestTime = time;
      best = kind;
    }
  }
  remembered = best;
  return best;
}
