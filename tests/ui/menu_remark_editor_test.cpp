// The remark editor on its own: what ends an edit and what does not, a full
// remark, Backspace, and the LAT/RUS switch.
#include <gtest/gtest.h>

#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"
#include "ui/main_menu.h"
#include "ui/remark_editor.h"
#include "ui/screen.h"
#include "ui_fixture.h"

namespace {

// The low byte is the character and the high byte the scan code, so Enter and Ctrl-M share 0x0D
// and differ only in 0x1C against 0x32.
constexpr uint16_t kEnter = 0x1C0D, kCtrlM = 0x320D, kEsc = 0x011B, kBackspace = 0x0E08;
constexpr uint16_t kF9 = 0x4300, kKeyA = 0x1E61, kKeyB = 0x3062, kKeyG = 0x2267;
constexpr uint8_t kSlot = 9;

class RemarkEditor : public UiTest {
 protected:
  void SetUp() override {
    setGraphicsScreen(p);
    // The last scripted key of these tests comes at 900 ms, so a quit request at 10000 ms means
    // that the edit did not end by itself.
    watchdog();
  }
  Remark& remark() { return p.library.patterns.remark(kSlot); }
};

TEST_F(RemarkEditor, AFullRemarkRefusesCharactersButTakesBackspace) {
  remark().length = 32;
  remark().cells.fill('x');
  // The first a meets 32 stored characters and is refused, Backspace leaves 31, b takes cell 31
  // and the second a is refused again.
  keyAt(100, kKeyA);
  keyAt(200, kBackspace);
  keyAt(300, kKeyB);
  keyAt(400, kKeyA);
  keyAt(500, kEnter);
  editRemark(p, kSlot, 3);
  EXPECT_FALSE(machine.quitRequested()) << "Enter ended the edit";
  EXPECT_EQ(remark().length, 32);
  EXPECT_EQ(remark().cells[30], 'x');
  EXPECT_EQ(remark().cells[31], 'b');
  // Cell 31 is shown at column 28 + 31 = 59, and the 3 passed to editRemark puts the remark on row
  // 31 + 3 = 34.
  EXPECT_TRUE(cellShows(34, 59, 'b', kYellow));
}

TEST_F(RemarkEditor, OnlyTheEnterKeyEndsTheEditAndEscKeepsTheText) {
  remark() = {};
  keyAt(100, kKeyA);
  keyAt(200, kEsc);
  keyAt(300, kCtrlM);
  keyAt(400, kKeyB);
  keyAt(500, kBackspace);
  keyAt(600, kBackspace);
  keyAt(700, kBackspace);  // nothing left to remove
  keyAt(800, kKeyG);
  keyAt(900, kEnter);
  editRemark(p, kSlot, 0);
  EXPECT_FALSE(machine.quitRequested());
  EXPECT_EQ(remark().length, 1);
  EXPECT_EQ(remark().cells[0], 'g');
  EXPECT_EQ(remark().cells[1], 0) << "an emptied cell holds 0";
  EXPECT_TRUE(cellShows(45, 54, ' ', kLightGrey)) << "the indicator is blanked";
}

TEST_F(RemarkEditor, F9TwiceReturnsToTheFirstModeAndTheModeOutlivesTheEdit) {
  remark() = {};
  keyAt(100, kF9);
  keyAt(200, kF9);
  // Two F9 presses cancel out, so this key gives its own character; after the third F9 the same
  // key word gives 0xAF.
  keyAt(300, kKeyG);
  keyAt(400, kF9);
  keyAt(500, kKeyG);
  keyAt(600, kEnter);
  editRemark(p, kSlot, 0);
  EXPECT_EQ(remark().length, 2);
  EXPECT_EQ(remark().cells[0], 'g');
  EXPECT_EQ(remark().cells[1], 0xAF);
  EXPECT_EQ(p.ui.keyboardMode & 1, 1);
}

// A Cyrillic letter typed on a Russian layout comes as its code page 866 code
// and is stored as it came in either mode; a Latin key is still mapped in RUS.
TEST_F(RemarkEditor, CyrillicCodesAreStoredAsTheyComeInBothModes) {
  constexpr uint16_t kCyrillicP = 0x22AF, kCyrillicYo = 0x29F1, kCapitalYo = 0x29F0;
  remark() = {};
  keyAt(100, kCyrillicP);
  keyAt(200, kCyrillicYo);
  keyAt(300, kF9);
  keyAt(400, kCapitalYo);
  keyAt(500, kCyrillicP);
  // This low byte is a Latin letter, so it is mapped to 0xAF, the code that the key before it
  // brought by itself.
  keyAt(600, kKeyG);
  keyAt(700, kEnter);
  editRemark(p, kSlot, 0);
  ASSERT_EQ(remark().length, 5);
  const uint8_t expected[] = {0xAF, 0xF1, 0xF0, 0xAF, 0xAF};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(remark().cells[i], expected[i]) << i;
  EXPECT_TRUE(cellShows(31, 29, 0xF1, kYellow));
}

TEST_F(RemarkEditor, ALeftPressAnywhereEndsTheEditAndKeepsTheText) {
  remark() = {};
  keyAt(100, kKeyA);
  // No Enter is scripted, so only this press or the watchdog can end the edit. Pixel (100, 100) is
  // cell (10, 12), far from the remark on row 31.
  at(300, [this] { menuMouseHandler(p, pc::kMouseLeftPressed, 1, 100, 100); });
  editRemark(p, kSlot, 0);
  EXPECT_FALSE(machine.quitRequested()) << "the press ended the edit";
  EXPECT_EQ(remark().length, 1);
  EXPECT_EQ(remark().cells[0], 'a');
  EXPECT_EQ(p.ui.clickWait, 0);
}

}  // namespace
