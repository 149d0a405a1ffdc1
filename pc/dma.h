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
  bool ready(uint8_t channel) const;

  // The physical byte address the channel's next unit goes to.
  uint32_t physicalAddress(uint8_t channel) const;
  const DmaChannel& channel(uint8_t index) const;

  uint8_t readPort(uint16_t port);
  void writePort(uint16_t port, uint8_t value);

 private:
  class Ports;
  DmaChannel& at(uint8_t index);
  DmaTransfer advance(uint8_t index);
  // Where a unit of channel `index` at `address` lies in the machine's
  // memory (the exception Machine::memory throws for one beyond it).
  uint8_t* unitMemory(uint32_t address, uint8_t index);

  Machine& machine_;
  uint8_t* memory_;  // the machine's memory from address 0
  std::array<DmaController, 2> controllers_;
  std::unique_ptr<Ports> ports_, pagePorts_, highPorts_;
  std::array<uint8_t, 16> pageScratch_{};  // the page ports no channel uses
};

}  // namespace pc
