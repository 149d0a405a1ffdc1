// A machine under a test's own clock, with sources the test controls, and
// the few driver sequences the device tests share (as the program drives the
// card, DMA and PIC).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"

namespace rig {

// A tape of samples that moves only when read, then silence.
class TapeSource : public pc::AudioSource {
 public:
  explicit TapeSource(std::vector<int16_t> samples) : samples_(std::move(samples)) {}
  void read(int16_t* out, size_t count) override {
    for (size_t i = 0; i < count; ++i)
      out[i] = position_ < samples_.size() ? samples_[position_++] : 0;
  }
  size_t position() const { return position_; }

 private:
  std::vector<int16_t> samples_;
  size_t position_ = 0;
};

class RecordingSink : public pc::AudioSink {
 public:
  void write(const int16_t* samples, size_t count) override {
    got.insert(got.end(), samples, samples + count);
  }
  std::vector<int16_t> got;
};

inline pc::MachineConfig manualConfig() {
  pc::MachineConfig c;
  c.clockMode = pc::ClockMode::Manual;
  return c;
}

// Samples 0, 1, 2, ... with a sign pattern, so that a shifted or lost sample shows.
inline std::vector<int16_t> rampSamples(size_t count) {
  std::vector<int16_t> s(count);
  for (size_t i = 0; i < count; ++i) s[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
  return s;
}

// The program's DSP access (reset, read, write) through the ports.
inline uint8_t dspReset(pc::Machine& m, uint16_t base, int* pollsBeforeAnswer = nullptr) {
  m.out8(base + 6, 1);
  m.out8(base + 6, 0);
  for (int i = 0; i < 65536; ++i) {
    if (m.in8(base + 0x0E) & 0x80) {
      if (m.in8(base + 0x0A) == 0xAA) {
        if (pollsBeforeAnswer) *pollsBeforeAnswer = i;
        return 0xAA;
      }
    }
  }
  return 0;
}
inline void dspWrite(pc::Machine& m, uint16_t base, uint8_t value) {
  while (m.in8(base + 0x0C) & 0x80) m.idle();
  m.out8(base + 0x0C, value);
}
inline uint8_t dspRead(pc::Machine& m, uint16_t base) {
  while (!(m.in8(base + 0x0E) & 0x80)) m.idle();
  return m.in8(base + 0x0A);
}
inline void mixerWrite(pc::Machine& m, uint16_t base, uint8_t index, uint8_t value) {
  m.out8(base + 4, index);
  m.out8(base + 5, value);
}
inline uint8_t mixerRead(pc::Machine& m, uint16_t base, uint8_t index) {
  m.out8(base + 4, index);
  return m.in8(base + 5);
}

// The program's mixer programming for a source switch byte and a volume.
inline void applyMixer(pc::Machine& m, uint16_t base, uint8_t sw, uint8_t volume) {
  uint8_t v = static_cast<uint8_t>((volume & 31) * 8);
  const std::vector<std::pair<uint8_t, uint8_t>> writes = {
      {0x00, sw}, {0x3C, sw},   {0x3D, sw},   {0x3E, sw},   {0x36, v},    {0x37, v},
      {0x38, v},  {0x39, v},    {0x3A, v},    {0x30, 0xE0}, {0x31, 0xE0}, {0x34, 0},
      {0x35, 0},  {0x3F, 0xC0}, {0x40, 0xC0}, {0x41, 0xC0}, {0x42, 0xC0}, {0x43, 0}};
  for (auto [r, value] : writes) mixerWrite(m, base, r, value);
}

// Programs an 8237 channel for a buffer at a physical address, in the
// program's order: mask, flip-flop, mode, address, count, page, unmask.
inline void programDma(pc::Machine& m, uint8_t channel, uint32_t physical, uint32_t bytes,
                       uint8_t mode) {
  if (channel < 4) {
    static const uint8_t kPage[4] = {0x87, 0x83, 0x81, 0x82};
    uint16_t count = static_cast<uint16_t>(bytes - 1);
    m.out8(0x0A, static_cast<uint8_t>(channel | 4));
    m.out8(0x0C, 0);
    m.out8(0x0B, static_cast<uint8_t>(mode | channel));
    m.out8(channel * 2, static_cast<uint8_t>(physical));
    m.out8(channel * 2, static_cast<uint8_t>(physical >> 8));
    m.out8(channel * 2 + 1, static_cast<uint8_t>(count));
    m.out8(channel * 2 + 1, static_cast<uint8_t>(count >> 8));
    m.out8(kPage[channel], static_cast<uint8_t>(physical >> 16));
    m.out8(0x0A, channel);
  } else {
    static const uint8_t kPage[4] = {0x8F, 0x8B, 0x89, 0x8A};
    uint8_t c = channel & 3;
    uint16_t address = static_cast<uint16_t>(physical >> 1);
    uint16_t count = static_cast<uint16_t>(bytes / 2 - 1);
    m.out8(0xD4, static_cast<uint8_t>(c | 4));
    m.out8(0xD8, 0);
    m.out8(0xD6, static_cast<uint8_t>(mode | c));
    m.out8(0xC0 + c * 4, static_cast<uint8_t>(address));
    m.out8(0xC0 + c * 4, static_cast<uint8_t>(address >> 8));
    m.out8(0xC2 + c * 4, static_cast<uint8_t>(count));
    m.out8(0xC2 + c * 4, static_cast<uint8_t>(count >> 8));
    m.out8(kPage[c], static_cast<uint8_t>(physical >> 16));
    m.out8(0xD4, c);
  }
}

inline uint8_t irqVector(uint8_t irq) {
  return irq < 8 ? 0x08 + irq : 0x70 + irq - 8;
}

inline void unmaskIrq(pc::Machine& m, uint8_t irq) {
  if (irq < 8)
    m.out8(0x21, static_cast<uint8_t>(m.in8(0x21) & ~(1u << irq)));
  else
    m.out8(0xA1, static_cast<uint8_t>(m.in8(0xA1) & ~(1u << (irq - 8))));
}

inline void endOfInterrupt(pc::Machine& m, uint8_t irq) {
  m.out8(0x20, 0x20);
  if (irq >= 8) m.out8(0xA0, 0x20);
}

// The program's acknowledgement of the card: 82h tells which kind.
inline void acknowledgeCard(pc::Machine& m, uint16_t base) {
  m.out8(base + 4, 0x82);
  uint8_t status = m.in8(base + 5);
  m.in8(status & 2 ? base + 0x0F : base + 0x0E);
}

}  // namespace rig
