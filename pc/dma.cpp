#include "pc/dma.h"

#include <algorithm>
#include <cstdio>

namespace pc {

namespace {

// Page register port of each channel (channel 4 has none: it is the cascade).
constexpr std::array<uint8_t, 8> kPagePorts = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

}  // namespace

Dma::Dma(Machine& machine) : machine_(machine), memory_(machine.memory(0)) {}

Dma::~Dma() = default;

uint8_t Dma::readPort(uint16_t port) {
  if (port >= 0x80 && port <= 0x8F) {
    for (uint8_t i = 0; i < 8; ++i)
      if (kPagePorts[i] == port) return channel(i).page;
    return pageScratch_[port - 0x80];
  }
  bool high = port >= 0xC0;
  DmaController& ctl = controllers_[high ? 1 : 0];
  uint16_t reg = high ? static_cast<uint16_t>((port - 0xC0) >> 1) : port;
  if (reg < 8) {
    DmaChannel& c = ctl.channels[reg >> 1];
    uint16_t value = (reg & 1) ? c.currentCount : c.currentAddress;
    uint8_t byte =
        ctl.flipFlopHigh ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
    ctl.flipFlopHigh = !ctl.flipFlopHigh;
    return byte;
  }
  if (reg == 8) {  // status: terminal counts, cleared by the read
    uint8_t status = 0;
    for (int i = 0; i < 4; ++i) {
      if (ctl.channels[i].terminalCount) status |= static_cast<uint8_t>(1u << i);
      ctl.channels[i].terminalCount = false;
    }
    return status;
  }
  return 0xFF;
}

void Dma::writePort(uint16_t port, uint8_t value) {
  if (port >= 0x80 && port <= 0x8F) {
    for (uint8_t i = 0; i < 8; ++i)
      if (kPagePorts[i] == port) at(i).page = value;
    pageScratch_[port - 0x80] = value;
    return;
  }
  bool high = port >= 0xC0;
  DmaController& ctl = controllers_[high ? 1 : 0];
  uint16_t reg = high ? static_cast<uint16_t>((port - 0xC0) >> 1) : port;
  if (high && (port & 1)) return;  // the odd ports of the second controller are not decoded
  if (reg < 8) {
    DmaChannel& c = ctl.channels[reg >> 1];
    uint16_t& base = (reg & 1) ? c.baseCount : c.baseAddress;
    uint16_t& current = (reg & 1) ? c.currentCount : c.currentAddress;
    if (ctl.flipFlopHigh)
      base = static_cast<uint16_t>((base & 0x00FF) | value << 8);
    else
      base = static_cast<uint16_t>((base & 0xFF00) | value);
    current = base;
    ctl.flipFlopHigh = !ctl.flipFlopHigh;
    return;
  }
  switch (reg) {
    case 0x8:  // command
      ctl.command = value;
      return;
    case 0x9:  // software request: not used by ISA cards
      return;
    case 0xA:  // single mask bit
      ctl.channels[value & 3].masked = value & 4;
      return;
    case 0xB:  // mode
      ctl.channels[value & 3].mode = value & 0xFC;
      return;
    case 0xC:  // clear the byte flip-flop
      ctl.flipFlopHigh = false;
      return;
    case 0xD:  // master clear
      ctl.flipFlopHigh = false;
      ctl.command = 0;
      for (auto& c : ctl.channels) {
        c.masked = true;
        c.terminalCount = false;
      }
      return;
    case 0xE:  // clear all masks
      for (auto& c : ctl.channels) c.masked = false;
      return;
    case 0xF:  // write all masks
      for (int i = 0; i < 4; ++i) ctl.channels[i].masked = value & (1u << i);
      return;
  }
}

size_t Dma::writeToMemory(uint8_t index, const uint16_t* values, size_t count) {
  size_t moved = 0;
  while (moved < count && ready(index)) {
    DmaChannel& c = at(index);
    // A stretch that neither reaches past the terminal count nor wraps the
    // address inside its page: contiguous memory, one count step per unit.
    size_t run = std::min<size_t>(count - moved, size_t{c.currentCount} + 1);
    if (!c.decrement()) run = std::min<size_t>(run, 0x10000u - c.currentAddress);
    const uint32_t unitBytes = index >= 4 ? 2 : 1;
    const uint32_t address = physicalAddress(index);
    if (c.decrement() || address + run * unitBytes > kMemorySize) {
      // Downwards, or out of conventional memory: unit by unit, as a single
      // unit's write does it (and refuses it).
      writeToMemory(index, values[moved]);
      ++moved;
      continue;
    }
    if (c.transferType() == 1) {
      uint8_t* unit = memory_ + address;
      const uint16_t* from = values + moved;
      if (unitBytes == 2) {
        for (size_t i = 0; i < run; ++i) {
          unit[2 * i] = static_cast<uint8_t>(from[i]);
          unit[2 * i + 1] = static_cast<uint8_t>(from[i] >> 8);
        }
      } else {
        for (size_t i = 0; i < run; ++i) unit[i] = static_cast<uint8_t>(from[i]);
      }
    }
    moved += run;
    // What `run` steps of advance() leave behind.
    c.currentAddress = static_cast<uint16_t>(c.currentAddress + run);
    if (run == size_t{c.currentCount} + 1) {
      c.terminalCount = true;
      if (c.autoInitialise()) {
        c.currentAddress = c.baseAddress;
        c.currentCount = c.baseCount;
      } else {
        c.currentCount = 0xFFFF;
        c.masked = true;
      }
    } else {
      c.currentCount = static_cast<uint16_t>(c.currentCount - run);
    }
  }
  return moved;
}

template class Ports<Dma>;

}  // namespace pc
