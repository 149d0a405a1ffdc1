// The speed percentages in their four-cell fields, the main menu's counter and
// the compare screen's field (the performance screen's are in the end-to-end
// screen tests). A host far faster than real time measures five digits; no
// field has room for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/engine_state.h"
#include "frame/program.h"
#include "pc/keyboard_bios.h"
#include "tests/ui/ui_fixture.h"
#include "ui/compare_screen.h"
#include "ui/main_menu.h"
#include "ui/screen.h"

namespace {

class PercentFields : public UiTest {
 protected:
  void SetUp() override { setGraphicsScreen(p); }

  // `text` from (row, column), each cell in white on black (blanks in any colour).
  ::testing::AssertionResult shows(int row, int column, const std::string& text) const {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto code = static_cast<uint8_t>(text[i]);
      auto result = cellShows(row, column + static_cast<int>(i), code, kWhite);
      if (!result) return result << " in \"" << text << "\"";
    }
    return ::testing::AssertionSuccess();
  }
};

struct PercentCase {
  uint16_t value;
  std::string shown;
};
const PercentCase kCases[] = {
    {65535, "9999"}, {58488, "9999"}, {10000, "9999"}, {9999, "9999"}, {246, " 246"},
};

TEST_F(PercentFields, MenuCounterShowsAtMostFourDigitsAndLeavesNoDigitWhenUnmarked) {
  for (const PercentCase& c : kCases) {
    SCOPED_TRACE(c.value);
    p.library.patterns.exists.set(1);
    p.library.patterns.selected.set(1);
    p.engine.performanceTable[0] = c.value;
    drawPatternList(p);
    // Row 46: the field is columns 35..38; 39 is the frame's blank before "│".
    EXPECT_TRUE(shows(46, 35, c.shown + " "));
    p.library.patterns.selected.clear(1);
    drawPatternList(p);
    EXPECT_TRUE(shows(46, 35, " --- ")) << "after the last pattern is unmarked";
  }
}

TEST_F(PercentFields, CompareFieldShowsAtMostFourDigits) {
  for (const PercentCase& c : kCases) {
    SCOPED_TRACE(c.value);
    writePerformanceField(p, c.value);
    // Columns 19..22, then the blank before "%" at 24.
    EXPECT_TRUE(shows(12, 19, c.shown + " "));
  }
}

}  // namespace
