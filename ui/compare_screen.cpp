// The compare screen. The diagrams never move in memory: the upper area is
// scrolled by the CRTC start address and the pel panning, one pixel per
// block, through two copies of the diagram area that are kept equal, so that
// the jump from the end of one copy to the start of the other does not show.
// A block therefore costs one new pixel column, not a redraw.
#include "ui/compare_screen.h"

#include <array>

#include "engine/engine_state.h"
#include "frame/program.h"
#include "library/listing.h"
#include "ui/code_page.h"
#include "ui/screen.h"
#include "ui/vga_registers.h"

namespace {

constexpr uint16_t kBytesPerLine = 80;
constexpr uint16_t kAreaLines = 337;      // screen lines 0..336 show the diagrams
constexpr uint16_t kForwardJump = 26960;  // 337 lines, first copy to second
constexpr uint16_t kBackJump = 27120;     // 339 lines, second copy to first
constexpr uint16_t kLeftNewest = 319;
constexpr uint16_t kRightNewest = 639;
constexpr uint16_t kSeparator = 320;
constexpr uint16_t kPlaceHeight = 56;
constexpr std::array<uint16_t, 7> kGridLines = {336, 280, 224, 168, 112, 56, 0};
// Memory lines of the grid at the start: screen lines 56..336 and 0.
constexpr std::array<uint16_t, 7> kGridMemoryLines = {199, 255, 311, 367, 423, 479, 143};

// Colour bits added per layer; the bar over the red marker makes yellow.
constexpr uint8_t kGridMask = 0x09;
constexpr uint8_t kMarkerMask = 0x04;
constexpr uint8_t kBarMask = 0x0A;

// Rows 0..13 of the lower area, as they read on the screen.
// clang-format off
constexpr std::array<FixedText, 14> kLowerArea = {{
    {0, 2, kLightGrey,
     "╔════════════════════════════════╤════╦════════════════════════════════╤════╗"},
    {1, 2, kLightGrey,
     "║                                │    ║                                │    ║"},
    {2, 2, kLightGrey,
     "║                                │    ║                                │    ║"},
    {3, 2, kLightGrey,
     "║                                │    ║                                │    ║"},
    {4, 2, kLightGrey,
     "║                                │    ║                                │    ║"},
    {5, 2, kLightGrey,
     "║                                │    ║                                │    ║"},
    {6, 2, kLightGrey,
     "║                                │    ║                                │    ║"},
    {7, 2, kLightGrey,
     "╚════════════════════════════════╧════╩════════════════════════════════╧════╝"},
    {8, 3, kLightGrey,
     "┌────────┬──────────────────┐ ┌─────────────┬─────┐ ┌───────────────┬───┐"},
    {9, 3, kLightGrey,
     "│Start at│                  │ │Volume  {<,>}│  /31│ │Check files {C}│   │"},
    {10, 3, kLightGrey,
     "│ Current│                  │ │Threshold {\x12}│  /54│ │Auto-Exit   {A}│   │"},
    {11, 3, kLightGrey,
     "└────────┴──────────────────┘ └─────────────┴─────┘ └───────────────┴───┘"},
    {12, 6, kLightGrey, "Performance:      %    │ {G}  Scrolling      │"},
    {13, 4, kLightGrey,
     "Signal Source:           │ {F5} Refresh Screen │ {Esc} Back to Main Menu"},
}};
// clang-format on

constexpr std::array<FixedText, 8> kKeyLetters = {{
    {9, 43, kYellow, "<"},
    {9, 45, kYellow, ">"},
    {9, 69, kYellow, "C"},
    {10, 45, kYellow, "\x12"},
    {10, 69, kYellow, "A"},
    {12, 32, kYellow, "G"},
    {13, 32, kYellow, "F5"},
    {13, 54, kYellow, "Esc"},
}};

// Rows of display memory in the diagram area, one near the right end of each
// place k = 1..11, where a processor without MMX cannot compare a pattern.
// clang-format off
constexpr std::array<FieldPlace, 11> kMmxRequests = {{
    {22, 28}, {28, 28}, {33, 28}, {39, 28}, {45, 28},
    {17, 68}, {22, 68}, {28, 68}, {33, 68}, {39, 68}, {45, 68},
}};
// clang-format on

constexpr std::array<std::string_view, 3> kSourceNames = {"LineIn", "CD", "Mic."};

void writeNumber(Program& p, uint16_t value, uint8_t width, FieldPlace at, uint8_t colour) {
  uint8_t digits[6];
  const uint8_t length = formatNumber(value, width, false, digits);
  writeText(p, digits, length, at.row, at.column, colour);
}

void writeYesNo(Program& p, bool on, FieldPlace at) {
  writeText(p, on ? "Yes" : "No ", at.row, at.column, kWhite);
}

// Display memory through the graphics controller, as the diagrams use it.
class DiagramPainter {
 public:
  explicit DiagramPainter(pc::Machine& m) : m_(m) {}

  void graphics(uint8_t index, uint8_t value) {
    m_.out8(kGraphicsIndex, index);
    m_.out8(kGraphicsData, value);
  }
  void mapMask(uint8_t mask) {
    m_.out8(kSequencerIndex, kSeqMapMask);
    m_.out8(kSequencerData, mask);
  }
  void writeMode(uint8_t mode) { graphics(kGcMode, mode); }

  // The byte and bit of screen pixel (x, 0) of the upper area.
  void selectColumn(uint32_t scrollPos, uint16_t x) {
    const uint32_t pixel = scrollPos + x;
    columnByte_ = static_cast<uint16_t>(pixel >> 3);
    graphics(kGcBitMask, static_cast<uint8_t>(0x80u >> (pixel & 7u)));
  }
  // In write mode 0 with set/reset off: the read loads the latches, so the
  // masked bit takes `value` in the planes of the map mask and every other
  // bit and plane keeps what it held. `byteOffset` 40 is the right half.
  void setColumnPixel(uint16_t byteOffset, uint16_t y, uint8_t value = 0xFF) {
    const uint16_t at = static_cast<uint16_t>(columnByte_ + byteOffset + kBytesPerLine * y);
    (void)m_.read8({kDisplaySegment, at});
    m_.write8({kDisplaySegment, at}, value);
  }
  // Write mode 1: the read loads all four planes into the latches, the write
  // stores them at the destination.
  void copyByte(uint16_t from, uint16_t to) {
    (void)m_.read8({kDisplaySegment, from});
    m_.write8({kDisplaySegment, to}, 0);
  }

 private:
  pc::Machine& m_;
  uint16_t columnByte_ = 0;
};

// The two newest columns lie 320 pixels, that is 40 bytes, apart, so both
// share their bit in their bytes and one bit mask serves them.
constexpr uint16_t kRightOffset = (kRightNewest - kLeftNewest) / 8;

uint16_t placeBaseline(uint8_t k) {
  return static_cast<uint16_t>(kPlaceHeight * (k % 6) + 55);
}
uint16_t placeOffset(uint8_t k) {
  return k < 6 ? 0 : kRightOffset;
}

// Keeps the copy of the diagram area that is not shown equal to the one that
// is, for the bytes of the newest columns.
void copyCompletedBytes(DiagramPainter& vga, uint32_t scrollPos) {
  const uint16_t b = static_cast<uint16_t>(scrollPos / 8);
  vga.writeMode(1);
  if (scrollPos < kScrollFirstPhaseEnd) {
    for (uint16_t j = 0; j < kAreaLines; ++j) {
      const uint16_t right = static_cast<uint16_t>(b + kBytesPerLine * j + 79);
      const uint16_t left = static_cast<uint16_t>(b + kBytesPerLine * j + 39);
      vga.copyByte(right, static_cast<uint16_t>(right + kForwardJump));
      vga.copyByte(left, static_cast<uint16_t>(left + kForwardJump));
    }
  } else {
    for (uint16_t j = 0; j < kAreaLines; ++j) {
      const uint16_t right = static_cast<uint16_t>(b + kBytesPerLine * j + 79);
      const uint16_t left = static_cast<uint16_t>(b + kBytesPerLine * (j + 1) + 39);
      vga.copyByte(right, static_cast<uint16_t>(right - kBackJump));
      vga.copyByte(left, static_cast<uint16_t>(left - kBackJump));
    }
    // At the first step of the second phase the copy of line 0's byte 79
    // lands on the lower area's bottom-right byte; byte 80 is always blank.
    vga.copyByte(80, 11439);
  }
  vga.writeMode(0);
}

// The bytes of the two newest columns, which were only partly copied, are
// carried whole to the other copy when scrollPos jumps there.
void copyAtJump(DiagramPainter& vga, uint16_t firstLine, uint16_t lines, bool forward) {
  vga.writeMode(1);
  for (uint16_t line = firstLine; line < firstLine + lines; ++line) {
    for (const uint16_t byte : {uint16_t{79}, uint16_t{39}}) {
      const uint16_t from = static_cast<uint16_t>(kBytesPerLine * line + byte);
      const uint16_t to = static_cast<uint16_t>(forward ? from + kForwardJump : from - kBackJump);
      vga.copyByte(from, to);
    }
  }
  vga.writeMode(0);
}

}  // namespace

void writeVolumeField(Program& p) {
  writeNumber(p, p.settings.volume, 2, kVolumeField, kWhite);
}

void writeThresholdField(Program& p) {
  writeNumber(p, p.settings.threshold, 2, kThresholdField, kWhite);
}

void writeCheckFilesField(Program& p) {
  writeYesNo(p, p.settings.checkFiles, kCheckFilesField);
}

void writeAutoExitField(Program& p) {
  writeYesNo(p, p.settings.autoExit, kAutoExitField);
}

void writeCurrentTimeField(Program& p) {
  const TimeStamp& now = p.library.currentTime;
  writeText(p, now.text.data(), static_cast<uint16_t>(now.text.size()), kCurrentTimeField.row,
            kCurrentTimeField.column, kWhite);
}

void writeCountField(Program& p, uint8_t k, uint8_t colour) {
  writeNumber(p, p.engine.coincidenceCount[k], 4, countField(k), colour);
}

void writePerformanceField(Program& p, uint16_t percent) {
  writeNumber(p, shownPercent(percent), 4, kPerformanceField, percent < 100 ? kLightRed : kWhite);
}

void drawCompareScreen(Program& p) {
  EngineState& engine = p.engine;
  clearDisplayMemory(p);
  enableSplitScreen(p);
  p.ui.scrollPos = kScrollFirstPhaseStart;
  setScrollPosition(p, p.ui.scrollPos);

  if (!p.hw.mmxPresent) {
    for (const FieldPlace& at : kMmxRequests)
      writeText(p, "MMX request", at.row, at.column, kWhite);
  }

  for (size_t row = 0; row <= 7; ++row) writeFixedText(p, kLowerArea[row]);
  for (uint8_t k = 0; k < engine.comparedCount; ++k) {
    writeCountField(p, k, kLightGrey);
    const Remark& remark = p.library.patterns.remark(engine.comparedList[k]);
    const FieldPlace at = remarkField(k);
    writeText(p, remark.cells.data(), static_cast<uint16_t>(remark.cells.size()), at.row, at.column,
              kWhite);
  }

  for (size_t row = 8; row < kLowerArea.size(); ++row) writeFixedText(p, kLowerArea[row]);
  writeVolumeField(p);
  writeThresholdField(p);
  writeCheckFilesField(p);
  writeAutoExitField(p);
  const auto source = static_cast<size_t>(p.settings.source);
  writeText(p, kSourceNames[source < kSourceNames.size() ? source : 0], kSourceField.row,
            kSourceField.column, kWhite);
  for (const FixedText& letter : kKeyLetters) writeFixedText(p, letter);

  const TimeStamp& start = p.library.startTime;
  writeText(p, start.text.data(), static_cast<uint16_t>(start.text.size()), kStartTimeField.row,
            kStartTimeField.column, kWhite);
  p.library.currentTime = readTimeStamp(p);
  writeCurrentTimeField(p);

  for (const uint16_t line : kGridMemoryLines) {
    drawPixelRun(p, 0, line, kScreenWidth, RunDirection::Horizontal, kLightBlue, false);
  }
  refreshCompareScreen(p);
}

void refreshCompareScreen(Program& p) {
  // Memory lines 0..142: the lower area, shown without panning.
  drawPixelRun(p, kScreenWidth - 1, 0, 143, RunDirection::Vertical, kBlack, false);
}

void drawDiagramColumn(Program& p) {
  EngineState& engine = p.engine;
  pc::Machine& m = p.pc;
  DiagramPainter vga(m);

  ++p.ui.scrollPos;
  if (p.ui.scrollPos == kScrollFirstPhaseEnd) {
    p.ui.scrollPos = kScrollSecondPhaseStart;
    copyAtJump(vga, 144, 338, true);
  } else if (p.ui.scrollPos == kScrollSecondPhaseEnd) {
    p.ui.scrollPos = kScrollFirstPhaseStart;
    copyAtJump(vga, 482, 336, false);
  }
  setScrollPosition(p, p.ui.scrollPos);
  const uint32_t pos = p.ui.scrollPos;

  m.cli();
  vga.graphics(kGcEnableSetReset, 0);

  vga.selectColumn(pos, kSeparator);
  vga.mapMask(kGridMask);
  for (uint16_t y = 0; y < kAreaLines - 1; y += 2) vga.setColumnPixel(0, y);

  vga.selectColumn(pos, kLeftNewest);
  vga.mapMask(0x0F);
  for (uint16_t y = 0; y < kAreaLines; ++y) {
    vga.setColumnPixel(0, y, 0);
    vga.setColumnPixel(kRightOffset, y, 0);
  }

  vga.mapMask(kGridMask);
  for (const uint16_t y : kGridLines) {
    vga.setColumnPixel(kRightOffset, y);
    vga.setColumnPixel(0, y);
  }

  const uint8_t threshold = p.settings.threshold;
  vga.mapMask(kMarkerMask);
  for (uint8_t k = 0; k < engine.comparedCount; ++k) {
    vga.setColumnPixel(placeOffset(k), static_cast<uint16_t>(placeBaseline(k) - threshold));
  }

  vga.mapMask(kBarMask);
  for (uint8_t k = 0; k < engine.comparedCount; ++k) {
    const uint16_t baseline = placeBaseline(k);
    const uint16_t offset = placeOffset(k);
    for (uint16_t y = static_cast<uint16_t>(baseline - engine.score[k]); y <= baseline; ++y) {
      vga.setColumnPixel(offset, y);
    }
  }

  vga.mapMask(0x0F);
  vga.graphics(kGcBitMask, 0xFF);
  m.sti();

  if (pos % 8 == 0) copyCompletedBytes(vga, pos);
}
