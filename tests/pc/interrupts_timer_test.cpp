// The interrupt controllers and the interval timer through their ports: what
// reaches a handler, when, and the timer's count as the program's time stamp
// reads it.
#include <gtest/gtest.h>

#include <random>

#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/time_bios.h"
#include "pc_rig.h"

namespace {

struct Interrupts : ::testing::Test {
  // A handler on the line's vector that counts and leaves the EOI to the test.
  void hook(uint8_t irq) {
    m.setVector(rig::irqVector(irq), m.codeAddress([this] { ++taken; }));
  }
  pc::HostInterfaces host;
  pc::Machine m{rig::manualConfig(), host};
  int taken = 0;
};

class IrqLine : public ::testing::TestWithParam<uint8_t> {};

TEST_P(IrqLine, ReachesItsVectorOnlyWhenUnmaskedAndEnabledAndOnceBeforeEoi) {
  const uint8_t irq = GetParam();
  pc::HostInterfaces host;
  pc::Machine m(rig::manualConfig(), host);
  int taken = 0;
  m.setVector(rig::irqVector(irq), m.codeAddress([&] { ++taken; }));
  uint8_t maskPort = irq < 8 ? 0x21 : 0xA1;
  m.out8(maskPort, static_cast<uint8_t>(m.in8(maskPort) | 1u << (irq & 7)));

  m.pic().pulse(irq);
  m.interruptPoint();
  EXPECT_EQ(taken, 0) << "masked";
  m.cli();
  rig::unmaskIrq(m, irq);
  m.interruptPoint();
  EXPECT_EQ(taken, 0) << "interrupt flag clear";
  m.sti();
  EXPECT_EQ(taken, 1);
  m.pic().pulse(irq);
  m.interruptPoint();
  EXPECT_EQ(taken, 1) << "still in service";
  rig::endOfInterrupt(m, irq);
  EXPECT_EQ(taken, 2) << "the request waited for the EOI";
  rig::endOfInterrupt(m, irq);
  m.interruptPoint();
  EXPECT_EQ(taken, 2);
}

INSTANTIATE_TEST_SUITE_P(Lines, IrqLine, ::testing::Values(3, 5, 7, 10, 11));

TEST_F(Interrupts, AHigherLineInterruptsAHandlerThatEnabledInterrupts) {
  std::vector<int> order;
  m.setVector(0x0D, m.codeAddress([&] {
    order.push_back(5);
    rig::endOfInterrupt(m, 5);
    m.pic().pulse(3);  // lower priority: waits
    m.pic().pulse(0);  // timer, higher: nests once interrupts are on
    m.sti();
    order.push_back(-5);
  }));
  m.setVector(0x08, m.codeAddress([&] {
    order.push_back(0);
    rig::endOfInterrupt(m, 0);
  }));
  m.setVector(0x0B, m.codeAddress([&] {
    order.push_back(3);
    rig::endOfInterrupt(m, 3);
  }));
  rig::unmaskIrq(m, 5);
  rig::unmaskIrq(m, 3);
  m.pic().pulse(5);
  m.interruptPoint();
  EXPECT_EQ(order, (std::vector<int>{5, 0, 3, -5}));
}

TEST_F(Interrupts, TheCardOnIrq2ArrivesAtVector0AThroughTheSlave) {
  hook(2);
  m.pic().setLine(2, true);
  m.interruptPoint();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(m.pic().slave().isr, 0) << "the BIOS ended it at the slave";
  EXPECT_EQ(m.pic().master().isr, 0x04) << "the program ends it at the master";
}

// What the CPU asks at every interrupt point answers as the priority
// resolver does, whatever mix of requests, masks and lines in service.
TEST_F(Interrupts, PendingIsTheResolversAnswerInEveryState) {
  std::mt19937 random(3);
  m.cli();
  pc::Pic& pic = m.pic();
  for (int step = 0; step < 20000; ++step) {
    const auto r = static_cast<uint32_t>(random());
    switch (r % 5) {
      case 0:
        pic.setLine(static_cast<uint8_t>((r >> 8) % 16), (r >> 12) & 1);
        break;
      case 1:
        m.out8(0x21, static_cast<uint8_t>(r >> 8));
        break;
      case 2:
        if (pic.interruptPending()) pic.acknowledge();
        break;
      case 3:
        m.out8(0x20, 0x20);  // non-specific end of interrupt
        break;
      case 4:
        m.out8(0x20, static_cast<uint8_t>(0x60 | ((r >> 8) & 7)));  // specific
        break;
    }
    ASSERT_EQ(pic.interruptPending(), pic.master().pendingLine().has_value())
        << "step " << step << ": irr " << int(pic.master().irr) << " imr " << int(pic.master().imr)
        << " isr " << int(pic.master().isr);
  }
}

TEST_F(Interrupts, RequestRegisterShowsAPendingTimerAfterOcw3) {
  m.cli();
  m.clock().advance(65536);
  m.out8(0x20, 0x0A);
  EXPECT_EQ(m.in8(0x20) & 1, 1);
  m.out8(0x20, 0x0B);
  EXPECT_EQ(m.in8(0x20) & 1, 0) << "in-service register";
  m.sti();
  m.out8(0x20, 0x0B);
  EXPECT_EQ(m.in8(0x20), 0) << "the BIOS handler ended it";
}

TEST_F(Interrupts, ATimerDrivesTheLineItIsHandedAndNoOther) {
  // Two more timers on the machine's clock: one wired to line 3 (masked, so
  // its request stays in the register to be seen), one to nothing.
  pc::Pit own(m, pc::IrqLine(m.pic(), 3));
  pc::Pit unwired(m, pc::IrqLine());
  m.cli();
  m.clock().advance(65536);
  EXPECT_EQ(m.pic().master().irr, 0x09) << "the machine's timer on line 0, the second on 3";
  EXPECT_EQ(m.pic().slave().irr, 0x00);
}

// The program's time stamp: latch, request register, count, tick word.
uint32_t takeStamp(pc::Machine& m) {
  m.cli();
  m.out8(0x20, 0x0A);
  m.out8(0x43, 0x00);
  bool pending = m.in8(0x20) & 1;
  uint16_t count = m.in8(0x40);
  count = static_cast<uint16_t>(count | m.in8(0x40) << 8);
  uint16_t sub = static_cast<uint16_t>(65535 - count);
  uint16_t ticks = m.read16({0x40, 0x6C});
  m.sti();
  if (pending && sub <= 255) ++ticks;
  return uint32_t{ticks} << 16 | sub;
}

void setMode(pc::Machine& m, uint8_t control) {
  m.out8(0x43, control);
  m.out8(0x40, 0);
  m.out8(0x40, 0);
}

TEST_F(Interrupts, LatchedCountRunsDownOncePerClockInMode2AndTwiceInMode3) {
  setMode(m, 0x34);
  uint64_t t0 = m.clock().now();
  m.clock().advanceTo(t0 + 1000);
  m.out8(0x43, 0x00);
  uint64_t latchedAt = m.clock().now();
  m.clock().advance(5000);  // the latch holds while the counter runs on
  uint16_t count = m.in8(0x40);
  count = static_cast<uint16_t>(count | m.in8(0x40) << 8);
  EXPECT_EQ(count, static_cast<uint16_t>(65536 - (latchedAt - t0)));

  setMode(m, 0x36);
  t0 = m.clock().now();
  m.clock().advanceTo(t0 + 1000);
  m.out8(0x43, 0x00);
  latchedAt = m.clock().now();
  count = m.in8(0x40);
  count = static_cast<uint16_t>(count | m.in8(0x40) << 8);
  EXPECT_EQ(count, static_cast<uint16_t>(65536 - 2 * (latchedAt - t0)));
}

TEST_F(Interrupts, StampsFollowEachOtherAcrossAPendingTick) {
  setMode(m, 0x34);
  uint64_t t0 = m.clock().now();
  // Just before the counter passes zero, then just after with the timer's
  // interrupt still pending behind a cleared interrupt flag.
  m.clock().advanceTo(t0 + 65536 - 40);
  uint32_t before = takeStamp(m);
  m.cli();
  m.clock().advanceTo(t0 + 65536 + 20);
  m.out8(0x20, 0x0A);
  ASSERT_EQ(m.in8(0x20) & 1, 1) << "the tick is pending";
  uint16_t ticksBefore = m.read16({0x40, 0x6C});
  // takeStamp enables interrupts at its end; the correction must already
  // have counted the pending tick.
  uint32_t after = takeStamp(m);
  EXPECT_EQ(m.read16({0x40, 0x6C}), static_cast<uint16_t>(ticksBefore + 1));
  EXPECT_GT(after, before);
  EXPECT_LT(after - before, 200u);
  uint32_t later = takeStamp(m);
  EXPECT_GE(later, after);
}

TEST_F(Interrupts, TickCountFollowsTheTimerAndRaisesTheMidnightFlag) {
  m.write16({0x40, 0x6C}, 0x00AE);
  m.write16({0x40, 0x6E}, 0x0018);  // 0x1800AE: two ticks before midnight
  m.clock().advance(3 * 65536);
  bool midnight = false;
  uint32_t ticks = m.timeBios().tickCount(midnight);
  EXPECT_EQ(ticks, 1u);
  EXPECT_TRUE(midnight);
  m.timeBios().tickCount(midnight);
  EXPECT_FALSE(midnight) << "reading the count clears the flag";
}

TEST_F(Interrupts, RateOfTicksIsTheSameInBothModesAndEachCallsTheUserHook) {
  int hooks = 0;
  m.setVector(0x1C, m.codeAddress([&] { ++hooks; }));
  for (uint8_t control : {0x34, 0x36}) {
    setMode(m, control);
    hooks = 0;
    uint16_t start = m.read16({0x40, 0x6C});
    m.clock().advance(pc::ticksFromSeconds(10));
    EXPECT_EQ(static_cast<uint16_t>(m.read16({0x40, 0x6C}) - start), 182)
        << std::hex << int(control);
    EXPECT_EQ(hooks, 182);
  }
}

}  // namespace
