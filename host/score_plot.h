// The picture of a scan (--plot=FILE.png): each compared pattern's score over
// the input's time, one row a pattern with its number and remark, the
// threshold as a line and every coincidence marked with its time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct PlotRow {
  uint8_t pattern = 0;
  std::string remark;  // UTF-8
  // The score of each stretch of blocks, the largest of the stretch, in
  // time order; all rows have as many.
  std::vector<uint8_t> peaks;
  std::vector<double> coincidences;  // input seconds
};

struct PlotData {
  double firstSeconds = 0;    // where the first stretch begins in the input
  double stretchSeconds = 0;  // how much input one stretch covers
  uint8_t threshold = 0;
  std::vector<PlotRow> rows;
};

// The picture's layout, in pixels: kPlotWidth wide, kPlotTop above the
// rows, kRowHeight a row (its scale kScaleHeight high, 0 at the bottom,
// 54 at the top), kPlotBottom below them for the time axis.
inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotLeft = 64;   // the scales begin here
inline constexpr int kPlotRight = 24;  // and end this far from the right edge
inline constexpr int kPlotTop = 16;
inline constexpr int kRowHeight = 132;
inline constexpr int kRowTitle = 24;  // the row's title above its scale
inline constexpr int kScaleHeight = 96;
inline constexpr int kPlotBottom = 48;

// The scores' and the threshold's colours, 0xRRGGBB.
inline constexpr uint32_t kPlotScoreColour = 0x2961B8;
inline constexpr uint32_t kPlotThresholdColour = 0xD91A1A;

int plotHeight(size_t rows);
// The pixel row at which `score` lies on the scale of row `row`.
int scoreY(size_t row, double score);

// Writes the PNG; an error line naming the file when it cannot.
std::optional<std::string> writeScorePlot(const std::string& path, const PlotData& data);

}  // namespace host
