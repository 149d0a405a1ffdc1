// The compare screen's diagrams on a machine of the test's own: each new
// column pixel by pixel, and the picture after thousands of
// columns against a model of what every column must show.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frame/program.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "tests/forced_kernel.h"
#include "ui/compare_screen.h"
#include "ui/font.h"
#include "ui/screen.h"

namespace {

constexpr int kGrid = 9;
constexpr int kBar = 10;
constexpr int kMarker = 4;
constexpr int kBarOverMarker = 14;

class CompareDiagrams : public ::testing::Test {
 protected:
  static pc::MachineConfig manualConfig() {
    pc::MachineConfig config;
    config.clockMode = pc::ClockMode::Manual;
    config.mouse = false;
    forceKernelFromEnvironment(config);
    return config;
  }

  void start(uint8_t compared, bool mmx) {
    p.hw.mmxPresent = mmx ? 1 : 0;
    p.engine.comparedCount = compared;
    for (uint8_t k = 0; k < compared; ++k) p.engine.comparedList[k] = static_cast<uint8_t>(k + 1);
    setGraphicsScreen(p);
    drawCompareScreen(p);
  }

  const pc::Frame& render() {
    machine.vga().render(frame);
    return frame;
  }
  uint8_t pixel(int x, int y) const { return frame.pixels[static_cast<size_t>(y) * 640 + x]; }

  // What a place's column shows for score s and threshold t, at line y.
  static int placeColour(int y, int baseline, int s, int t) {
    const bool bar = y >= baseline - s && y <= baseline;
    const bool marker = y == baseline - t;
    return (bar ? kBar : 0) | (marker ? kMarker : 0);
  }

  pc::HostInterfaces host;
  pc::Machine machine{manualConfig(), host};
  Program p{machine};
  pc::Frame frame;
};

struct ColumnCase {
  uint8_t score;
  uint8_t threshold;
};

class NewestColumn : public CompareDiagrams, public ::testing::WithParamInterface<ColumnCase> {};

// Eight patterns with the same score: the six places of the left half and
// the first two of the right half (k = 6, 7) show bar and marker in their
// newest columns (x = 319 and x = 639); the other places only the grid.
TEST_P(NewestColumn, ShowsBarMarkerAndGrid) {
  const ColumnCase c = GetParam();
  start(8, true);
  p.settings.threshold = c.threshold;
  for (uint8_t k = 0; k < 8; ++k) p.engine.score[k] = c.score;
  drawDiagramColumn(p);
  render();
  for (int y = 0; y <= 336; ++y) {
    const int i = y / 56;
    const int baseline = 56 * i + 55;
    const int grid = y % 56 == 0 ? kGrid : 0;
    const int drawn = y % 56 == 0 ? kGrid : placeColour(y, baseline, c.score, c.threshold);
    ASSERT_EQ(pixel(319, y), drawn) << "left, line " << y;
    ASSERT_EQ(pixel(639, y), i < 2 ? drawn : grid) << "right, line " << y;
  }
  // The marker turns yellow exactly when the bar reaches it.
  EXPECT_EQ(pixel(319, 55 - c.threshold), c.score >= c.threshold ? kBarOverMarker : kMarker);
}

INSTANTIATE_TEST_SUITE_P(Scores, NewestColumn,
                         ::testing::Values(ColumnCase{0, 31}, ColumnCase{20, 31},
                                           ColumnCase{31, 31}, ColumnCase{54, 31}, ColumnCase{0, 0},
                                           ColumnCase{53, 54}, ColumnCase{54, 54}));

// With three patterns only places 0..2 are drawn; the others show the grid.
TEST_F(CompareDiagrams, PlacesWithoutAPatternShowOnlyTheGrid) {
  start(3, true);
  p.settings.threshold = 10;
  for (uint8_t k = 0; k < 12; ++k) p.engine.score[k] = 40;
  for (int n = 0; n < 5; ++n) drawDiagramColumn(p);
  render();
  for (int x : {315, 316, 317, 318, 319}) {
    for (int y = 0; y <= 336; ++y) {
      const bool drawn = y < 168 && y % 56 != 0;
      if (!drawn) {
        ASSERT_EQ(pixel(x, y), y % 56 == 0 ? kGrid : 0) << x << "," << y;
      }
    }
    EXPECT_EQ(pixel(x, 56 * 2 + 55), kBar);
  }
  for (int x = 630; x < 640; ++x) {
    for (int y = 0; y <= 336; ++y) ASSERT_EQ(pixel(x, y), y % 56 == 0 ? kGrid : 0) << x << "," << y;
  }
}

// Without MMX the eleven other places say why they are empty.
TEST_F(CompareDiagrams, WithoutMmxTheOtherPlacesAskForIt) {
  start(1, false);
  render();
  const std::array<std::pair<int, int>, 11> places = {{{22, 28},
                                                       {28, 28},
                                                       {33, 28},
                                                       {39, 28},
                                                       {45, 28},
                                                       {17, 68},
                                                       {22, 68},
                                                       {28, 68},
                                                       {33, 68},
                                                       {39, 68},
                                                       {45, 68}}};
  constexpr std::string_view kText = "MMX request";
  for (const auto& [row, column] : places) {
    // At the start memory row r is shown from screen line 10 r - 143.
    const int top = 10 * row - 143;
    for (size_t i = 0; i < kText.size(); ++i) {
      for (int line = 0; line < 10; ++line) {
        const uint8_t bits = ui::kFont8x10[static_cast<uint8_t>(kText[i]) * 10 + line];
        for (int b = 0; b < 8; ++b) {
          const int x = (column + static_cast<int>(i)) * 8 + b;
          const int y = top + line;
          const int want = (bits & (0x80 >> b)) ? 15 : (y % 56 == 0 ? kGrid : 0);
          ASSERT_EQ(pixel(x, y), want) << "row " << row << " column " << column << " char " << i;
        }
      }
    }
  }
}

// Every visible column against the score history: the left half shows blocks
// N-319..N at x = 0..319, the right half the same blocks at x = 320..639,
// through both phase jumps (after 640 and 1,280 columns) and a second cycle.
TEST_F(CompareDiagrams, ScrollingKeepsEveryColumnThroughBothCopies) {
  start(12, true);
  struct Column {
    std::array<uint8_t, 12> score;
    uint8_t threshold;
  };
  std::vector<Column> history;
  uint32_t random = 12345;
  auto next = [&random](uint32_t range) {
    random = random * 1103515245u + 12345u;
    return (random >> 16) % range;
  };
  const std::vector<int> checkpoints = {100,  639,  640,  641,  648, 1000,
                                        1279, 1280, 1281, 1288, 2600};
  size_t checkpoint = 0;
  for (int n = 1; n <= checkpoints.back(); ++n) {
    Column c;
    c.threshold = n % 200 < 100 ? 31 : static_cast<uint8_t>(next(55));
    for (uint8_t k = 0; k < 12; ++k) c.score[k] = static_cast<uint8_t>(next(55));
    p.settings.threshold = c.threshold;
    p.engine.score = c.score;
    drawDiagramColumn(p);
    history.push_back(c);
    if (n != checkpoints[checkpoint]) continue;
    ++checkpoint;

    render();
    // The bottom-right byte of the lower area stays blank.
    for (int x = 632; x < 640; ++x) ASSERT_EQ(pixel(x, 479), 0) << "after " << n;
    for (int x = 0; x < 640; ++x) {
      const bool right = x >= 320;
      const int block = n - ((right ? 639 : 319) - x);  // 1-based
      for (int y = 0; y <= 336; ++y) {
        const int i = y / 56;
        const uint8_t k = static_cast<uint8_t>(right ? 6 + i : i);
        int want = y % 56 == 0 ? kGrid : 0;
        if (block >= 1 && y % 56 != 0 && i < 6) {
          const Column& drawn = history[static_cast<size_t>(block - 1)];
          want = placeColour(y, 56 * i + 55, drawn.score[k], drawn.threshold);
        }
        if (x == 320 && y % 2 == 0 && y <= 334) want |= kGrid;
        ASSERT_EQ(pixel(x, y), want) << "after " << n << " columns at " << x << "," << y;
      }
    }
  }
}

// F5 paints only the lower area's right-most pixel column black.
TEST_F(CompareDiagrams, RefreshPaintsTheLastColumnOfTheLowerArea) {
  start(2, true);
  drawDiagramColumn(p);
  for (int y = 337; y < 480; ++y) putPixel(p, 639, static_cast<uint16_t>(y - 337), 12);
  const pc::Frame before = render();
  refreshCompareScreen(p);
  render();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const size_t i = static_cast<size_t>(y) * 640 + x;
      const int want = (x == 639 && y >= 337) ? 0 : before.pixels[i];
      ASSERT_EQ(frame.pixels[i], want) << x << "," << y;
    }
  }
}

}  // namespace
