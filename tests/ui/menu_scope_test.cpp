// The oscilloscope: the dotted frame, the trace's rows for the extreme
// samples, and the grid dots that the trace passes over and gives back.
#include <gtest/gtest.h>

#include "pc/keyboard_bios.h"
#include "soundcard/sound_state.h"
#include "ui/main_menu.h"
#include "ui/screen.h"
#include "ui_fixture.h"

namespace {

class MenuScope : public UiTest {
 protected:
  void SetUp() override {
    allocateSoundBuffers(p);
    setGraphicsScreen(p);
    drawOscilloscopeFrame(p);
    for (uint16_t& row : p.ui.traceRows) row = 27;
  }
  // A frame of one value; the filter is settled on it first, so that every
  // filtered sample keeps it.
  void drawConstant(int16_t value) {
    p.engine.filter.prev1 = value;
    p.engine.filter.prev2 = value;
    int16_t* scope = scopeBuffer(p);
    for (int i = 0; i < kScopeSamples; ++i) scope[i] = value;
    drawOscilloscopeTrace(p);
  }
};

TEST_F(MenuScope, ExtremesLieOnTheFirstAndLastRowsInsideTheFrame) {
  drawConstant(-32768);
  EXPECT_EQ(p.ui.traceRows[0], 19);
  EXPECT_EQ(pixel(13, 19), kLightGreen);
  EXPECT_EQ(pixel(480, 19), kLightGreen);
  drawConstant(32767);
  EXPECT_EQ(p.ui.traceRows[467], 274);
  EXPECT_EQ(pixel(13, 274), kLightGreen);
  EXPECT_EQ(pixel(13, 19), kBlack) << "the old trace is erased";
}

TEST_F(MenuScope, TraceOverTheCentreLineShowsItsDotsAndGivesThemBack) {
  // The centre line at y = 147 is dotted from x = 12: colour 9 on even steps.
  EXPECT_EQ(pixel(14, 147), kLightBlue);
  EXPECT_EQ(pixel(13, 147), kBlack);
  drawConstant(0);  // 19 + 32768 / 256 = 147
  EXPECT_EQ(pixel(14, 147), kLightCyan);
  EXPECT_EQ(pixel(13, 147), kLightGreen);
  drawConstant(-32768);
  EXPECT_EQ(pixel(14, 147), kLightBlue);
  EXPECT_EQ(pixel(13, 147), kBlack);
  // The frame itself is never touched by the trace.
  EXPECT_EQ(pixel(12, 18), kLightBlue);
  EXPECT_EQ(pixel(481, 273), kBlack);
  EXPECT_EQ(pixel(481, 274), kLightBlue);
  EXPECT_EQ(pixel(480, 275), kLightBlue);
}

}  // namespace
