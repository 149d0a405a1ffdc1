// The compare screen as the monitor shows it: the lower area's texts and
// fields, and the diagrams scrolling through both copies of their area.
#include <array>
#include <sstream>

#include "e2e_compare_fixture.h"

namespace {

struct Cells {
  uint8_t row;
  uint8_t column;
  uint8_t colour;
  std::string_view text;
};

// The lower area after the keys of the script: threshold up twice (33),
// volume down once (21), check files on, auto-exit off again.
constexpr std::array<Cells, 35> kExpected = {{
    {0, 2, 7, "╔════════════════════════════════╤════╦════════════════════════════════╤════╗"},
    {1, 2, 7, "║"},
    {1, 3, 15, "Rising whistle"},
    {1, 35, 7, "│"},
    {1, 36, 7, "   0"},
    {1, 40, 7, "║"},
    {2, 3, 15, "Door bell (ding-dong)"},
    {3, 3, 15, "Low horn"},
    {4, 3, 7, "                                │    ║                                │    ║"},
    {6, 2, 7, "║                                │    ║                                │    ║"},
    {7, 2, 7, "╚════════════════════════════════╧════╩════════════════════════════════╧════╝"},
    {8, 3, 7, "┌────────┬──────────────────┐ ┌─────────────┬─────┐ ┌───────────────┬───┐"},
    {9, 3, 7, "│Start at│"},
    {9, 31, 7, "│ │Volume  {"},
    {9, 43, 14, "<"},
    {9, 44, 7, ","},
    {9, 45, 14, ">"},
    {9, 46, 7, "}│"},
    {9, 48, 15, "21"},
    {9, 50, 7, "/31│ │Check files {"},
    {9, 69, 14, "C"},
    {9, 70, 7, "}│"},
    {9, 72, 15, "Yes"},
    {9, 75, 7, "│"},
    {10, 3, 7, "│ Current│"},
    {10, 45, 14, "\x12"},
    {10, 48, 15, "33"},
    {10, 50, 7, "/54│ │Auto-Exit   {"},
    {10, 69, 14, "A"},
    {10, 72, 15, "No "},
    {11, 3, 7, "└────────┴──────────────────┘ └─────────────┴─────┘ └───────────────┴───┘"},
    {12, 6, 7, "Performance:"},
    {12, 24, 7, "%    │ {"},
    {13, 4, 7, "Signal Source:"},
    {13, 20, 15, "LineIn"},
}};

}  // namespace

TEST_F(CompareEndToEnd, LowerAreaHoldsTheTableAndTheFields) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(6.0, {}));
  std::ostringstream keys;
  keys << "1.0 key Up\n1.2 key Up\n1.4 key <\n1.6 key c\n1.8 key a\n"
       << "3.0 shot " << path("screen.png") << "\n";
  writeText("keys.txt", keys.str());

  const host::SessionResult r = run({lineIn("hall.wav"), script("keys.txt"), "/i", "/a"});
  EXPECT_EQ(r.status, 0) << r.err;

  const pc::Frame screen = shot("screen.png");
  for (const Cells& cells : kExpected) {
    EXPECT_TRUE(lowerAreaShows(screen, cells.row, cells.column, cells.text, cells.colour));
  }
  EXPECT_TRUE(lowerAreaShows(screen, 12, 32, "G", 14));
  EXPECT_TRUE(lowerAreaShows(screen, 13, 32, "F5", 14));
  EXPECT_TRUE(lowerAreaShows(screen, 13, 54, "Esc", 14));
  EXPECT_TRUE(lowerAreaShows(screen, 13, 35, " Refresh Screen │ {", 7));
  // Times: "hh:mm  dd Mon yyyy" in white, the same minute at the start.
  for (uint8_t row : {9, 10}) {
    EXPECT_TRUE(lowerAreaShows(screen, row, 15, ":", 15));
  }
  // The speed field has been written by now. In fast time the host is far
  // quicker than a block's period, and a fifth digit may stand in the blank
  // before the "%".
  bool anyDigit = false;
  for (uint8_t column = 19; column < 24; ++column) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      const std::string text(1, digit);
      anyDigit = anyDigit || lowerAreaShows(screen, 12, column, text, 15) ||
                 lowerAreaShows(screen, 12, column, text, 12);
    }
  }
  EXPECT_TRUE(anyDigit);
}

namespace {

// The colour of screen pixel (x, y).
uint8_t at(const pc::Frame& f, int x, int y) {
  return f.pixels[static_cast<size_t>(y) * 640 + x];
}

std::string shotName(char which, size_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%zu.png", which, i);
  return name;
}

// How many blocks `later` has scrolled since `earlier`: the shift d for which
// every pixel of both halves that is not a newest column moved d to the left.
std::optional<int> scrolledBy(const pc::Frame& earlier, const pc::Frame& later, int expected) {
  for (int d = expected - 2; d <= expected + 2; ++d) {
    bool same = true;
    for (int y = 0; y <= 336 && same; ++y) {
      for (int x = 0; x + d < 319 && same; ++x) same = at(later, x, y) == at(earlier, x + d, y);
      for (int x = 321; x + d < 639 && same; ++x) same = at(later, x, y) == at(earlier, x + d, y);
    }
    if (same) return d;
  }
  return std::nullopt;
}

}  // namespace

// Pairs of screenshots half a second apart around both jumps of the scroll
// position (after 640 and 1,280 blocks) and beyond: each later picture is the
// earlier one moved left, with nothing else changed.
TEST_F(CompareEndToEnd, DiagramsScrollThroughBothCopiesWithoutAJump) {
  plantDemoPatterns();
  std::vector<demo::Placement> sounds;
  for (double t = 2.0; t < 60.0; t += 4.5)
    sounds.push_back({static_cast<uint8_t>(1 + int(t) % 3), t});
  writeRecording("hall.wav", demo::recording(60.0, sounds));
  // Block b is processed at about b / 24 s after the capture starts.
  const std::array<double, 4> pairs = {10.0, 26.4, 53.1, 57.0};
  std::ostringstream events;
  for (size_t i = 0; i < pairs.size(); ++i) {
    events << pairs[i] << " shot " << path(shotName('a', i)) << "\n"
           << pairs[i] + 0.5 << " shot " << path(shotName('b', i)) << "\n";
  }
  writeText("shots.txt", events.str());

  const host::SessionResult r = run({lineIn("hall.wav"), script("shots.txt"), "/i"});
  EXPECT_EQ(r.status, 0) << r.err;

  for (size_t i = 0; i < pairs.size(); ++i) {
    const pc::Frame a = shot(shotName('a', i));
    const pc::Frame b = shot(shotName('b', i));
    EXPECT_TRUE(scrolledBy(a, b, 12)) << "pair " << i << " at " << pairs[i] << " s";
    // Something is drawn: the grid, and bars taller than the baseline pixel.
    EXPECT_EQ(at(b, 100, 56), 9);
    int barPixels = 0;
    for (int x = 0; x < 319; ++x) {
      for (int y = 1; y < 55; ++y) barPixels += at(b, x, y) == 10 || at(b, x, y) == 14;
    }
    EXPECT_GT(barPixels, 0) << "pair " << i;
    // The lower area does not scroll; only its fields change.
    for (int y = 337; y < 480; ++y) {
      const int row = (y - 337) / 10;
      for (int x = 0; x < 640; ++x) {
        const int column = x / 8;
        const bool count = row >= 1 && row <= 6 &&
                           ((column >= 36 && column < 40) || (column >= 74 && column < 78));
        const bool speed = row == 12 && column >= 19 && column < 24;
        const bool time = row == 10 && column >= 13 && column < 31;
        if (count || speed || time) continue;
        ASSERT_EQ(at(a, x, y), at(b, x, y)) << "lower area at " << x << "," << y;
      }
    }
  }
}
