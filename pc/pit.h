// The 8254 interval timer, channel 0, as a BIOS and this program use it: mode
// 2 (rate generator) and mode 3 (square wave), binary counts written low byte
// then high byte, the latch command, reads low then high. Its output drives
// IRQ 0 once per period in both modes. Channels 1 and 2 keep their registers
// but drive nothing. The count is computed from the machine clock when read,
// never stepped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/pic.h"

namespace pc {

inline constexpr uint16_t kPitFirstPort = 0x40;
inline constexpr uint16_t kPitLastPort = 0x43;

struct PitChannel {
  uint8_t mode = 3;
  uint8_t access = 3;       // 1 low byte, 2 high byte, 3 low then high
  uint32_t reload = 65536;  // the count in effect (0 written means 65536)
  uint16_t written = 0;     // bytes of a count being written
  bool writeHigh = false;   // the next written byte is the high byte
  bool readHigh = false;    // the next read byte is the high byte
  bool latched = false;
  uint16_t latch = 0;
  uint64_t start = 0;  // the tick at which the current count was loaded
};

class Pit {
 public:
  // `output`: the line channel 0's output drives (IRQ 0 on a PC).
  Pit(Machine& machine, IrqLine output);
  ~Pit();

  uint8_t readPort(uint16_t offset);
  void writePort(uint16_t offset, uint8_t value);

  // The count channel 0 would show now (65536 shows as 0).
  uint16_t currentCount(int channel) const;
  const PitChannel& channel(int index) const { return channels_[index]; }

 private:
  void load(int channel);
  void onPeriod();

  Machine& machine_;
  IrqLine output_;
  std::array<PitChannel, 3> channels_;
  Clock::Event period_;
};

// Instantiated beside the handlers, which it then calls inline.
extern template class Ports<Pit>;

}  // namespace pc
