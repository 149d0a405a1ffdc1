// The two 8237 DMA controllers with their page registers. Channels 0..3 move
// bytes (ports 00h..0Fh), channels 4..7 move words at word addresses (ports
// C0h..DFh, each register two ports apart; the page's bit 0 is ignored).
// A device asks for one transfer unit at a time; the controller moves it and
// reports terminal count, and the device counts its own blocks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pc/machine.h"

namespace pc {

// The first controller's registers, the page registers and the second
// controller's registers.
inline constexpr uint16_t kDmaFirstPort = 0x00, kDmaLastPort = 0x0F;
inline constexpr uint16_t kDmaPageFirstPort = 0x80, kDmaPageLastPort = 0x8F;
inline constexpr uint16_t kDmaHighFirstPort = 0xC0, kDmaHighLastPort = 0xDF;

struct DmaChannel {
  uint16_t baseAddress = 0, currentAddress = 0;
  uint16_t baseCount = 0, currentCount = 0;
  uint8_t page = 0;
  uint8_t mode = 0;  // bits 2-3 transfer type, 4 auto-initialise, 5 decrement, 6-7 mode
  bool masked = true;
  bool terminalCount = false;  // status bit, cleared when the status is read

  uint8_t transferType() const { return (mode >> 2) & 3; }  // 1 write (to memory), 2 read
  bool autoInitialise() const { return mode & 0x10; }
  bool decrement() const { return mode & 0x20; }
};

struct DmaController {
  std::array<DmaChannel, 4> channels;
  bool flipFlopHigh = false;  // the next address/count byte is the high byte
  uint8_t command = 0;
};

struct DmaTransfer {
  bool moved = false;          // the channel was ready and a unit was moved
  bool terminalCount = false;  // this unit was the last of the count
};

class Dma {
 public:
  explicit Dma(Machine& machine);
  ~Dma();

  // The device side: one unit (a byte on 0..3, a word on 4..7). A masked
  // channel moves nothing. The memory side follows the channel's mode: a
  // verify or mismatched transfer only counts.
  DmaTransfer writeToMemory(uint8_t channel, uint16_t value);
  DmaTransfer readFromMemory(uint8_t channel, uint16_t& value);
  // `count` units in order, exactly as that many writeToMemory calls would
  // move them, but a stretch at a time: answers how many moved (fewer once
  // the channel is masked, at the end of a single transfer).
  size_t writeToMemory(uint8_t channel, const uint16_t* values, size_t count);
  bool ready(uint8_t channel) const;

  // The physical byte address the channel's next unit goes to.
  uint32_t physicalAddress(uint8_t channel) const;
  const DmaChannel& channel(uint8_t index) const;

  // Port handlers, by port number: the controllers and the page registers
  // share them.
  uint8_t readPort(uint16_t port);
  void writePort(uint16_t port, uint8_t value);

 private:
  DmaChannel& at(uint8_t index);
  DmaTransfer advance(uint8_t index);
  // Where a unit of channel `index` at `address` lies in the machine's
  // memory (the exception Machine::memory throws for one beyond it).
  uint8_t* unitMemory(uint32_t address, uint8_t index);

  Machine& machine_;
  uint8_t* memory_;  // the machine's memory from address 0
  std::array<DmaController, 2> controllers_;
  std::array<uint8_t, 16> pageScratch_{};  // the page ports no channel uses
};

// A device's DMA request line: one channel of the controllers, as the
// machine wires a device to it, or none (it then moves nothing).
class DmaLine {
 public:
  DmaLine() = default;
  DmaLine(Dma& dma, uint8_t channel) : dma_(&dma), channel_(channel) {}

  bool connected() const { return dma_ != nullptr; }
  uint8_t channel() const { return channel_; }
  // Channels 4..7 move a word per unit.
  bool wordWide() const { return channel_ >= 4; }
  bool ready() const { return dma_ && dma_->ready(channel_); }
  DmaTransfer writeToMemory(uint16_t value) const {
    return dma_ ? dma_->writeToMemory(channel_, value) : DmaTransfer{};
  }
  DmaTransfer readFromMemory(uint16_t& value) const {
    return dma_ ? dma_->readFromMemory(channel_, value) : DmaTransfer{};
  }
  size_t writeToMemory(const uint16_t* values, size_t count) const {
    return dma_ ? dma_->writeToMemory(channel_, values, count) : 0;
  }

 private:
  Dma* dma_ = nullptr;
  uint8_t channel_ = 0;
};

// Instantiated beside the handlers, which it then calls inline.
extern template class Ports<Dma>;

// The device side is defined here, so that a device moving a unit per
// sample (the sound card) takes it in without a call.

inline DmaChannel& Dma::at(uint8_t index) {
  return controllers_[index / 4].channels[index % 4];
}

inline const DmaChannel& Dma::channel(uint8_t index) const {
  return controllers_[index / 4].channels[index % 4];
}

inline bool Dma::ready(uint8_t index) const {
  return index < 8 && !channel(index).masked;
}

inline uint32_t Dma::physicalAddress(uint8_t index) const {
  const DmaChannel& c = channel(index);
  if (index < 4) return uint32_t{c.page} << 16 | c.currentAddress;
  return uint32_t{static_cast<uint8_t>(c.page & 0xFE)} << 16 | uint32_t{c.currentAddress} << 1;
}

inline DmaTransfer Dma::advance(uint8_t index) {
  DmaChannel& c = at(index);
  DmaTransfer result{true, false};
  // The address wraps inside its 64 KB (or 128 KB) page: the page register
  // does not count.
  c.currentAddress =
      static_cast<uint16_t>(c.decrement() ? c.currentAddress - 1 : c.currentAddress + 1);
  if (c.currentCount-- == 0) {
    result.terminalCount = true;
    c.terminalCount = true;
    if (c.autoInitialise()) {
      c.currentAddress = c.baseAddress;
      c.currentCount = c.baseCount;
    } else {
      c.masked = true;  // a single transfer masks its channel at its end
    }
  }
  return result;
}

inline uint8_t* Dma::unitMemory(uint32_t address, uint8_t index) {
  // A unit inside conventional memory is reached directly; Machine::memory
  // answers (and refuses) any other address.
  const uint32_t last = address + (index >= 4 ? 1 : 0);
  if (last < kMemorySize) return memory_ + address;
  machine_.memory(last);
  return machine_.memory(address);
}

inline DmaTransfer Dma::writeToMemory(uint8_t index, uint16_t value) {
  if (!ready(index)) return {};
  if (at(index).transferType() == 1) {
    uint8_t* unit = unitMemory(physicalAddress(index), index);
    unit[0] = static_cast<uint8_t>(value);
    if (index >= 4) unit[1] = static_cast<uint8_t>(value >> 8);
  }
  return advance(index);
}

inline DmaTransfer Dma::readFromMemory(uint8_t index, uint16_t& value) {
  if (!ready(index)) return {};
  const uint8_t* unit = unitMemory(physicalAddress(index), index);
  value = unit[0];
  if (index >= 4) value = static_cast<uint16_t>(value | unit[1] << 8);
  return advance(index);
}

}  // namespace pc
