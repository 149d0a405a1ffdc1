// The 8237s through their ports: where each unit lands, how the count ends,
// and what auto-initialise does.
#include "pc/dma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "pc_rig.h"

namespace {

struct DmaCase {
  uint8_t channel;
  uint32_t physical;  // the buffer's physical address
  uint32_t bytes;
};
void PrintTo(const DmaCase& c, std::ostream* os) {
  *os << "channel " << int(c.channel) << " at " << std::hex << c.physical << std::dec << " "
      << c.bytes << " bytes";
}

class DmaAddressing : public ::testing::TestWithParam<DmaCase> {};

TEST_P(DmaAddressing, UnitsLandAtThePhysicalAddressAndTheCountEndsThere) {
  const DmaCase c = GetParam();
  pc::HostInterfaces host;
  pc::Machine m(rig::manualConfig(), host);
  rig::programDma(m, c.channel, c.physical, c.bytes, 0x44);  // single, write to memory
  pc::Dma& dma = m.dma();
  const uint32_t unit = c.channel < 4 ? 1 : 2;
  const uint32_t units = c.bytes / unit;
  EXPECT_EQ(dma.physicalAddress(c.channel), c.physical);
  for (uint32_t i = 0; i < units; ++i) {
    pc::DmaTransfer t = dma.writeToMemory(c.channel, static_cast<uint16_t>(0xA500 + i));
    ASSERT_TRUE(t.moved);
    EXPECT_EQ(t.terminalCount, i + 1 == units) << i;
  }
  for (uint32_t i = 0; i < units; ++i) {
    uint16_t expected = static_cast<uint16_t>(0xA500 + i);
    EXPECT_EQ(*m.memory(c.physical + i * unit), static_cast<uint8_t>(expected));
    if (unit == 2) {
      EXPECT_EQ(*m.memory(c.physical + i * unit + 1), expected >> 8);
    }
  }
  EXPECT_EQ(*m.memory(c.physical + c.bytes), 0) << "nothing beyond the count";
  // A single transfer masks its channel at terminal count, and the status
  // port shows the count's end once.
  EXPECT_FALSE(dma.writeToMemory(c.channel, 1).moved);
  uint16_t status = c.channel < 4 ? 0x08 : 0xD0;
  EXPECT_EQ(m.in8(status) & (1u << (c.channel & 3)), 1u << (c.channel & 3));
  EXPECT_EQ(m.in8(status) & (1u << (c.channel & 3)), 0u);
}

INSTANTIATE_TEST_SUITE_P(Channels, DmaAddressing,
                         ::testing::Values(DmaCase{1, 0x23450, 16}, DmaCase{0, 0x5FFF0, 16},
                                           DmaCase{3, 0x80000, 8}, DmaCase{5, 0x21000, 32},
                                           DmaCase{6, 0x3FFE0, 32}, DmaCase{7, 0x60000, 8}));

// A run of units moved in one call leaves memory and the channel exactly as
// the same units moved one at a time: through terminal counts with and
// without auto-initialise, across the wrap inside the page, downwards, in a
// verify transfer, and past the top of conventional memory.
struct RunCase {
  uint8_t channel;
  uint32_t physical;
  uint32_t bytes;
  uint8_t mode;
  size_t units;  // offered, in calls of 1, 7 and the rest
};
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << "channel " << int(c.channel) << " at " << std::hex << c.physical << " mode " << int(c.mode)
      << std::dec << " " << c.bytes << " bytes, " << c.units << " units";
}

class DmaRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(DmaRun, MovesWhatTheSameUnitsMoveOneByOne) {
  const RunCase c = GetParam();
  pc::HostInterfaces host;
  pc::Machine single(rig::manualConfig(), host), run(rig::manualConfig(), host);
  rig::programDma(single, c.channel, c.physical, c.bytes, c.mode);
  rig::programDma(run, c.channel, c.physical, c.bytes, c.mode);
  std::vector<uint16_t> values(c.units);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(0x3C1F * (i + 1));

  size_t movedSingly = 0;
  bool refused = false;
  try {
    for (uint16_t v : values) {
      if (!single.dma().writeToMemory(c.channel, v).moved) break;
      ++movedSingly;
    }
  } catch (const std::out_of_range&) {
    refused = true;
  }
  size_t movedInRuns = 0;
  bool refusedInRuns = false;
  try {
    for (size_t part : {size_t{1}, size_t{7}, values.size()}) {
      part = std::min(part, values.size() - movedInRuns);
      const size_t moved = run.dma().writeToMemory(c.channel, values.data() + movedInRuns, part);
      movedInRuns += moved;
      if (moved < part) break;
    }
  } catch (const std::out_of_range&) {
    refusedInRuns = true;
  }
  EXPECT_EQ(refusedInRuns, refused);
  if (!refused) {
    EXPECT_EQ(movedInRuns, movedSingly);
  }

  const pc::DmaChannel& a = single.dma().channel(c.channel);
  const pc::DmaChannel& b = run.dma().channel(c.channel);
  EXPECT_EQ(b.currentAddress, a.currentAddress);
  EXPECT_EQ(b.currentCount, a.currentCount);
  EXPECT_EQ(b.masked, a.masked);
  EXPECT_EQ(b.terminalCount, a.terminalCount);
  const uint32_t page = c.channel < 4 ? c.physical & 0xF0000 : c.physical & 0xE0000;
  const uint32_t pageBytes = c.channel < 4 ? 0x10000 : 0x20000;
  for (uint32_t at = page; at < std::min(page + pageBytes, pc::kMemorySize); ++at)
    ASSERT_EQ(*run.memory(at), *single.memory(at)) << std::hex << at;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DmaRun,
    ::testing::Values(RunCase{1, 0x23450, 16, 0x44, 40},  // single: stops at its end
                      RunCase{1, 0x23450, 16, 0x54, 61},  // auto-initialise, several times round
                      RunCase{5, 0x21000, 32, 0x54, 50},  // words
                      RunCase{1, 0x2FFF8, 32, 0x44, 32},  // across the wrap inside the page
                      RunCase{6, 0x3FFF0, 64, 0x54, 90},  // words across the 128 KB wrap
                      RunCase{3, 0x40010, 16, 0x64, 30},  // downwards
                      RunCase{5, 0x21000, 32, 0x40, 20},  // verify: only counts
                      RunCase{1, 0xFFFF0, 64, 0x44, 64},  // wrapping at the top of memory
                      RunCase{7, 0xFFFE0, 64, 0x54, 40},
                      RunCase{1, 0x100008, 16, 0x44, 8},  // beyond 1 MiB: refused
                      RunCase{5, 0x120000, 16, 0x44, 8}));

TEST(Dma, SixteenBitChannelIgnoresThePageLowBitAndWrapsInside128K) {
  pc::HostInterfaces host;
  pc::Machine m(rig::manualConfig(), host);
  // Page 3, word address FFFF: the last word of the 128 KB at 20000h.
  m.out8(0xD4, 1 | 4);
  m.out8(0xD8, 0);
  m.out8(0xD6, 0x44 | 1);
  m.out8(0xC4, 0xFF);
  m.out8(0xC4, 0xFF);
  m.out8(0xC6, 1);
  m.out8(0xC6, 0);
  m.out8(0x8B, 0x03);
  m.out8(0xD4, 1);
  EXPECT_EQ(m.dma().physicalAddress(5), 0x3FFFEu);
  m.dma().writeToMemory(5, 0x1234);
  EXPECT_EQ(m.dma().physicalAddress(5), 0x20000u) << "no carry into the page";
}

TEST(Dma, AutoInitialiseStartsAgainAtTheBufferAfterEachTerminalCount) {
  pc::HostInterfaces host;
  pc::Machine m(rig::manualConfig(), host);
  rig::programDma(m, 1, 0x30000, 4, 0x54);  // auto-initialise, write
  std::vector<bool> ends;
  for (int i = 0; i < 10; ++i)
    ends.push_back(m.dma().writeToMemory(1, static_cast<uint16_t>(i)).terminalCount);
  EXPECT_EQ(ends, (std::vector<bool>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(*m.memory(0x30000), 8);
  EXPECT_EQ(*m.memory(0x30001), 9);
  EXPECT_EQ(*m.memory(0x30002), 6);
  EXPECT_EQ(*m.memory(0x30004), 0);
  EXPECT_TRUE(m.dma().ready(1));
}

TEST(Dma, AddressAndCountReadBackThroughTheFlipFlop) {
  pc::HostInterfaces host;
  pc::Machine m(rig::manualConfig(), host);
  rig::programDma(m, 3, 0x41234, 0x100, 0x48);
  uint16_t value = 0;
  m.dma().readFromMemory(3, value);
  m.out8(0x0C, 0);
  uint16_t address = m.in8(0x06);
  address = static_cast<uint16_t>(address | m.in8(0x06) << 8);
  uint16_t count = m.in8(0x07);
  count = static_cast<uint16_t>(count | m.in8(0x07) << 8);
  EXPECT_EQ(address, 0x1235);
  EXPECT_EQ(count, 0xFE);
  EXPECT_EQ(m.in8(0x82), 0x04);
}

}  // namespace
