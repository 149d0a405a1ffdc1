// The program's block capture driven through the card's ports, collecting
// every captured block: shared by the file tests, the live test and the
// capture benchmark.
#pragma once

#include <vector>

#include "tests/pc/pc_rig.h"

namespace capture {

// Starts the auto-initialised 16-bit capture of 2 x 256 samples on IRQ 5 and
// DMA 5; the handler appends each finished half to `blocks`.
inline uint32_t startBlockCapture(pc::Machine& m, std::vector<int16_t>& blocks, int& halves) {
  rig::applyMixer(m, 0x220, 0x18, 22);
  static constexpr uint32_t kBytes = 1024;
  uint32_t buffer = m.allocate(kBytes, kBytes);
  m.setVector(0x0D, m.codeAddress([&m, &blocks, &halves, buffer] {
    rig::acknowledgeCard(m, 0x220);
    rig::endOfInterrupt(m, 5);
    const auto* s = reinterpret_cast<const int16_t*>(m.memory(buffer)) + (halves % 2) * 256;
    blocks.insert(blocks.end(), s, s + 256);
    ++halves;
  }));
  m.cli();
  rig::programDma(m, 5, buffer, kBytes, 0x54);
  for (uint8_t b : {0x42, 0x18, 0x00, 0xBE, 0x10, 0xFF, 0x00}) rig::dspWrite(m, 0x220, b);
  rig::unmaskIrq(m, 5);
  m.sti();
  return buffer;
}

// Waits, as the program's loop does, until `count` halves have arrived.
inline void waitForHalves(pc::Machine& m, const int& halves, int count) {
  while (halves < count) m.idle();
}

}  // namespace capture
