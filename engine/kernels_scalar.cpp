// The kernel for processors without MMX.
#include "engine/kernel_common.h"
#include "engine/kernels.h"

namespace {

// One bit toward the more significant end, 16 words per pass with the carry
// kept alive across passes; a 0 enters bit 0 of word 0.
void shiftInputWindow(uint16_t* input) {
  unsigned carry = 0;
  for (size_t i = 0; i < kInputWords; i += 16) {
    for (size_t j = 0; j < 16; ++j) {
      const unsigned word = input[i + j];
      input[i + j] = static_cast<uint16_t>((word << 1) | carry);
      carry = word >> 15;
    }
  }
}

// Agreements of window and image through the match table, in groups of 8
// words: the 16 looked-up values of a group fit two 8-bit partial sums.
uint16_t countAgreeing(const uint16_t* window, const uint16_t* image, const MatchTable& table) {
  uint32_t count = 0;
  for (size_t g = 0; g < kImageWords; g += 8) {
    uint8_t lowSum = 0;
    uint8_t highSum = 0;
    for (size_t j = 0; j < 8; ++j) {
      const unsigned x = window[g + j] ^ image[g + j];
      lowSum = static_cast<uint8_t>(lowSum + table[x & 0xFF]);
      highSum = static_cast<uint8_t>(highSum + table[x >> 8]);
    }
    count += lowSum + highSum;
  }
  return static_cast<uint16_t>(count);
}

}  // namespace

void scalarKernel(EngineState& engine) {
  startStats(engine, 1);
  KernelStats& stats = engine.kernelStats[0];
  uint16_t* input = engine.inputWindow();
  const uint16_t* image = engine.slot(1);
  for (unsigned step = 1; step <= kSteps; ++step) {
    shiftInputWindow(input);
    addCount(stats, countAgreeing(engine.window(), image, engine.matchTable));
  }
}
