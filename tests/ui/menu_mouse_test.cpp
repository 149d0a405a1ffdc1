// The main menu's mouse handler: what a press on each kind of field posts,
// the pointer kept out of the oscilloscope, and the answers to the prompts.
#include <gtest/gtest.h>

#include <string>

#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"
#include "pc/video_bios.h"
#include "ui/main_menu.h"
#include "ui_fixture.h"

namespace {

constexpr uint16_t kMoved = pc::kMouseMoved;
constexpr uint16_t kPressed = pc::kMouseLeftPressed;

class MenuMouse : public UiTest {
 protected:
  // A left press in the middle of cell (row, column).
  void pressCell(uint8_t row, uint8_t column) {
    menuMouseHandler(p, kPressed, 1, static_cast<uint16_t>(column * 8 + 4),
                     static_cast<uint16_t>(row * 10 + 5));
  }
};

struct PressCase {
  std::string name;
  uint8_t row, column;
  uint16_t posted;  // the event word afterwards; the cursor is on entry 24
};

class MenuMousePress : public MenuMouse, public ::testing::WithParamInterface<PressCase> {};

TEST_P(MenuMousePress, PostsTheFieldsEvent) {
  const PressCase& c = GetParam();
  p.ui.cursorField = 24;
  p.ui.pendingKey = 0;
  pressCell(c.row, c.column);
  EXPECT_EQ(p.ui.pendingKey, c.posted);
}

const PressCase kPresses[] = {
    {"CursorsOwnFieldPostsEnter", 31, 16, 13},           // entry 24, PLAY row 0
    {"OtherListFieldPostsMove", 36, 17, (29 << 8) | 1},  // PLAY row 5
    {"RemarkRow11", 42, 59, (59 << 8) | 1},
    {"CompareHeader", 29, 26, (60 << 8) | 1},
    {"Exit", 4, 70, (61 << 8) | 1},
    {"Help", 8, 74, (62 << 8) | 1},
    {"SignalLabelPostsS", 12, 70, 'S'},
    {"VolumeUp", 24, 69, '>'},
    {"VolumeDown", 26, 74, '<'},
    {"PerformanceLine", 46, 29, 'p'},
    {"ScrollCell4", 35, 0, (4 << 8) | 2},
    {"ScrollUpArrow", 30, 0, (71 << 8) | 3},
    {"ScrollDownArrow", 43, 0, (72 << 8) | 3},
    {"ColumnSeparatorIsNoField", 31, 8, 0},
    {"YesButtonOutsideAPromptDoesNothing", 46, 55, 0},
};

INSTANTIATE_TEST_SUITE_P(Menu, MenuMousePress, ::testing::ValuesIn(kPresses),
                         [](const auto& instance) { return instance.param.name; });

TEST_F(MenuMouse, SourceNamesSetTheSourceBeforeTheClickedOne) {
  const SignalSource before[] = {SignalSource::Mic, SignalSource::LineIn, SignalSource::CD};
  for (uint8_t i = 0; i < 3; ++i) {
    p.settings.source = SignalSource::LineIn;
    p.ui.pendingKey = 0;
    pressCell(static_cast<uint8_t>(15 + i), 71);
    EXPECT_EQ(p.settings.source, before[i]) << int(i);
    EXPECT_EQ(p.ui.pendingKey & 0xFF, 'S');
  }
}

TEST_F(MenuMouse, AWaitingPromptTakesThePressAndNothingIsPosted) {
  p.ui.clickWait = 1;
  pressCell(31, 16);
  EXPECT_EQ(p.ui.clickWait, 0);
  EXPECT_EQ(p.ui.pendingKey, 0);
  // A move alone does not end the wait.
  p.ui.clickWait = 1;
  menuMouseHandler(p, kMoved, 0, 300, 400);
  EXPECT_EQ(p.ui.clickWait, 1);
}

TEST_F(MenuMouse, YesNoBoxTakesOnlyItsButtons) {
  p.ui.yesNoState = kYesNoOpen | kYesHighlighted;
  pressCell(36, 17);
  EXPECT_EQ(p.ui.yesNoState, kYesNoOpen | kYesHighlighted);
  EXPECT_EQ(p.ui.pendingKey, 0);
  pressCell(46, 63);
  EXPECT_EQ(p.ui.yesNoState, kYesNoOpen | kYesHighlighted | kNoClicked);
  pressCell(46, 54);
  EXPECT_TRUE(p.ui.yesNoState & kYesClicked);
}

TEST_F(MenuMouse, PointerIsPushedOutOfTheOscilloscopeTheShorterWay) {
  struct Case {
    uint16_t x, y, wantX, wantY;
  };
  machine.video().setMode(0x12);  // the pointer moves by pixels only in graphics modes
  const Case cases[] = {
      {100, 50, 100, 276},   // far from the right edge: down to the bottom
      {480, 270, 480, 276},  // equally near: down
      {485, 100, 488, 100},  // near the right edge: to it
      {488, 276, 488, 276},  // the corner itself
  };
  for (const Case& c : cases) {
    machine.mouse().setPosition(c.x, c.y);
    menuMouseHandler(p, kMoved | kPressed, 1, c.x, c.y);
    EXPECT_EQ(machine.mouse().x(), c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(machine.mouse().y(), c.wantY) << c.x << "," << c.y;
    EXPECT_EQ(p.ui.pendingKey, 0) << "a press over the oscilloscope is no click";
  }
}

}  // namespace
