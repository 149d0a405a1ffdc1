// The BIOS keyboard buffer and the mouse driver, as the program's screens use them.
#include <gtest/gtest.h>

#include <vector>

#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"
#include "pc/vga.h"
#include "pc/video_bios.h"

namespace {

pc::MachineConfig manualConfig(bool mouse = true) {
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Manual;
  config.mouse = mouse;
  return config;
}

class KeyboardTest : public ::testing::Test {
 protected:
  // The program's discardKeys: tail = head with interrupts disabled.
  void discardKeys() {
    m.cli();
    m.write16({0x40, 0x1C}, m.read16({0x40, 0x1A}));
    m.sti();
  }
  pc::HostInterfaces host;
  pc::Machine m{manualConfig(), host};
};

TEST_F(KeyboardTest, PeekReportsTheSameKeyUntilDiscarded) {
  EXPECT_FALSE(m.keyboard().keyWaiting());
  m.keyboard().pressKey(0x1E61);  // 'a'
  m.keyboard().pressKey(0x011B);  // Esc
  m.interruptPoint();
  EXPECT_EQ(m.keyboard().keyWaiting(), 0x1E61);
  EXPECT_EQ(m.keyboard().keyWaiting(), 0x1E61);
  discardKeys();
  EXPECT_FALSE(m.keyboard().keyWaiting());  // the Esc typed ahead is gone too
}

TEST_F(KeyboardTest, KeysWaitForTheInterruptFlag) {
  m.cli();
  m.keyboard().pressKey(0x1C0D);
  m.interruptPoint();
  EXPECT_EQ(m.read16({0x40, 0x1A}), m.read16({0x40, 0x1C}));  // not yet in the buffer
  m.sti();
  EXPECT_EQ(m.keyboard().keyWaiting(), 0x1C0D);
}

TEST_F(KeyboardTest, AFullBufferDropsTheKey) {
  for (uint16_t i = 0; i < 20; ++i) m.keyboard().pressKey(static_cast<uint16_t>(0x1000 + i));
  for (int i = 0; i < 40; ++i) m.interruptPoint();
  EXPECT_EQ(m.keyboard().keysQueued(), 0u);
  std::vector<uint16_t> got;
  while (m.keyboard().keyWaiting()) got.push_back(m.keyboard().readKey());
  ASSERT_EQ(got.size(), 15u);  // one of the 16 slots always stays free
  for (uint16_t i = 0; i < 15; ++i) EXPECT_EQ(got[i], 0x1000 + i);
  // The buffer wraps: further keys still arrive.
  m.keyboard().pressKey(0x3B00);
  m.interruptPoint();
  EXPECT_EQ(m.keyboard().keyWaiting(), 0x3B00);
}

struct Call {
  uint16_t events, buttons, x, y;
  bool operator==(const Call&) const = default;
};

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override { m.video().setMode(0x12); }
  pc::HostInterfaces host;
  pc::Machine m{manualConfig(), host};
};

TEST_F(MouseTest, ResetReportsTheDriverAndHidesThePointer) {
  uint16_t buttons = 0;
  EXPECT_EQ(m.mouse().reset(buttons), 0xFFFF);
  EXPECT_EQ(buttons, 2);
  EXPECT_FALSE(m.mouse().visible());
  pc::HostInterfaces otherHost;
  pc::Machine without{manualConfig(false), otherHost};
  EXPECT_EQ(without.mouse().reset(buttons), 0);
  without.mouse().show();
  EXPECT_FALSE(without.mouse().visible());
}

TEST_F(MouseTest, HidesAndShowsAreCounted) {
  uint16_t buttons;
  m.mouse().reset(buttons);
  // Each step: call, then whether the pointer is visible afterwards.
  const struct {
    bool show;
    bool visible;
  } steps[] = {{true, true},   {false, false},
               {false, false}, {true, false},
               {true, true},   {true, true} /* a show beyond visible does not count */,
               {false, false}};
  for (const auto& step : steps) {
    step.show ? m.mouse().show() : m.mouse().hide();
    EXPECT_EQ(m.mouse().visible(), step.visible);
  }
}

TEST_F(MouseTest, HandlerReceivesTheMaskedEventsAtInterruptPoints) {
  uint16_t buttons;
  m.mouse().reset(buttons);
  std::vector<Call> calls;
  m.mouse().setEventHandler(pc::kMouseMoved | pc::kMouseLeftPressed,
                            [&](uint16_t e, uint16_t b, uint16_t x, uint16_t y) {
                              calls.push_back({e, b, x, y});
                            });
  m.mouse().hostMove(100, 50);
  EXPECT_TRUE(calls.empty());  // delivered by the interrupt, not by the host call
  m.interruptPoint();
  m.mouse().hostButton(true);
  m.mouse().hostButton(false);   // a release is not in the mask
  m.mouse().hostMove(700, 500);  // clipped to the screen
  m.interruptPoint();
  EXPECT_EQ(calls, (std::vector<Call>{{1, 0, 100, 50}, {2, 1, 100, 50}, {1, 0, 639, 479}}));
  m.mouse().setEventHandler(0, nullptr);
  m.mouse().hostButton(true);
  m.interruptPoint();
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(MouseTest, HandlerMayMoveThePointer) {
  uint16_t buttons;
  m.mouse().reset(buttons);
  m.mouse().setEventHandler(1, [&](uint16_t, uint16_t, uint16_t x, uint16_t y) {
    if (x <= 488 && y <= 276) m.mouse().setPosition(x, 276);
  });
  m.mouse().hostMove(10, 10);
  m.interruptPoint();
  EXPECT_EQ(m.mouse().x(), 10);
  EXPECT_EQ(m.mouse().y(), 276);
}

TEST_F(MouseTest, PointerIsDrawnWithItsMasksAtTheHotSpot) {
  uint16_t buttons;
  m.mouse().reset(buttons);
  std::array<uint16_t, 32> masks{};
  masks.fill(0xFFFF);  // screen mask: keep everything ...
  masks[0] = 0x3FFF;   // ... but clear the first two pixels of row 0
  for (int r = 16; r < 32; ++r) masks[r] = 0;
  masks[16] = 0x4000;  // and invert the second one
  masks[17] = 0x8000;  // row 1: invert the first pixel
  m.mouse().setGraphicsPointer(1, 0, masks);
  m.mouse().setPosition(101, 200);
  pc::Frame frame;
  frame.pixels.fill(6);
  pc::Frame drawn = frame;
  m.mouse().drawPointer(drawn);
  EXPECT_EQ(drawn.pixels, frame.pixels);  // hidden: nothing drawn
  m.mouse().show();
  m.mouse().drawPointer(drawn);
  EXPECT_EQ(drawn.pixels[200 * 640 + 100], 0);
  EXPECT_EQ(drawn.pixels[200 * 640 + 101], 15);
  EXPECT_EQ(drawn.pixels[200 * 640 + 102], 6);
  EXPECT_EQ(drawn.pixels[201 * 640 + 100], 6 ^ 15);
}

}  // namespace
