/*
 * Draws the scores of a scan with cairo into an image in memory and writes it as a PNG. The
 * input's span settles the tick step, its end settles the time unit, and both are shared by the
 * rows and the axis. Within a row the order of drawing matters: grid first, then the score bars,
 * the coincidence marks, and last the threshold and the frame, so that later parts lie over
 * earlier ones. The scale's geometry comes from scoreY, which the header also offers to callers.
 */
#include "host/score_plot.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/joined.h"

namespace host {

namespace {

constexpr int kScaleWidth = kPlotWidth - kPlotLeft - kPlotRight;
// The score at the top of the scale; scoreY divides by it.
constexpr double kMaxScore = 54;

using Colour = uint32_t;  // 0xRRGGBB
constexpr Colour kInk = 0x1A1A1A;
constexpr Colour kGrid = 0xDBDBDB;
constexpr Colour kCoincidence = 0xF28C0D;

void use(cairo_t* cr, Colour c) {
  cairo_set_source_rgb(cr, (c >> 16) / 255.0, (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

// A horizontal or vertical line one pixel wide, on whole pixels.
void line(cairo_t* cr, double x0, double y0, double x1, double y1, Colour c) {
  use(cr, c);
  cairo_set_line_width(cr, 1);
  // Cairo's whole coordinates lie between pixels, so half a pixel is added to centre the stroke on
  // one pixel row or column.
  cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
  cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
  cairo_stroke(cr);
}

void text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold = false,
          Colour c = kInk) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  use(cr, c);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
}

// Measures with the face and size now set in `cr`, so the caller sets the size the text will be
// drawn in first. The result is the advance, trailing blanks included.
double textWidth(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, s.c_str(), &extents);
  return extents.x_advance;
}

// How the time axis counts: seconds for a short input, minutes and seconds
// up to two hours, hours and minutes beyond.
enum class TimeUnit { Seconds, Minutes, Hours };

TimeUnit unitFor(double endSeconds) {
  if (endSeconds <= 120) return TimeUnit::Seconds;
  if (endSeconds <= 7200) return TimeUnit::Minutes;
  return TimeUnit::Hours;
}

// An exact label, for a coincidence, cuts to whole seconds or shows hundredths; a tick's label
// rounds to the nearest second. In minutes, 75.6 s reads "1:15" when exact and "1:16" otherwise.
std::string timeLabel(double seconds, TimeUnit unit, bool exact) {
  std::array<char, 32> s{};
  const auto whole = static_cast<long long>(std::floor(seconds + (exact ? 0.0 : 0.5)));
  switch (unit) {
    case TimeUnit::Seconds:
      if (exact) {
        std::snprintf(s.data(), s.size(), "%.2f s", seconds);
      } else {
        std::snprintf(s.data(), s.size(), "%lld s", whole);
      }
      break;
    case TimeUnit::Minutes:
      std::snprintf(s.data(), s.size(), "%lld:%02lld", whole / 60, whole % 60);
      break;
    case TimeUnit::Hours:
      if (exact) {
        std::snprintf(s.data(), s.size(), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
      } else {
        std::snprintf(s.data(), s.size(), "%lld:%02lld", whole / 3600, whole / 60 % 60);
      }
      break;
  }
  return s.data();
}

const char* axisTitle(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Seconds:
      return "input time (s)";
    case TimeUnit::Minutes:
      return "input time (min:s)";
    case TimeUnit::Hours:
      break;
  }
  return "input time (h:min)";
}

// The smallest round step that puts at most ten ticks on `span` seconds.
double tickStep(double span) {
  static constexpr double kSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                      600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
  // For a span of 95 s, step 5 would give 19 intervals, so 10 is chosen with 9.5.
  for (double step : kSteps)
    if (span / step <= 10) return step;
  // Beyond ten days the step is a whole number of days: 15 days give a step of 2.
  return std::ceil(span / 10 / 86400) * 86400;
}

}  // namespace

// Two rows take 16 + 2 * 132 + 48 = 328 pixels.
int plotHeight(size_t rows) {
  return kPlotTop + static_cast<int>(rows) * kRowHeight + kPlotBottom;
}

// Pixel rows grow downwards, so a higher score has a smaller y. In row 0 the bottom is 16 + 24 +
// 96 - 1 = 135, and score 54 lies 95 pixels above it, at 40; row 1 lies 132 lower.
int scoreY(size_t row, double score) {
  const int bottom = kPlotTop + static_cast<int>(row) * kRowHeight + kRowTitle + kScaleHeight - 1;
  return bottom - static_cast<int>(std::lround(score / kMaxScore * (kScaleHeight - 1)));
}

std::optional<std::string> writeScorePlot(const std::string& path, const PlotData& data) {
  const int height = plotHeight(data.rows.size());
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPlotWidth, height), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                             cairo_destroy);
  cairo_t* cr = context.get();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // Lines and bars then fill whole pixels in their plain colour, without blended edges.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);

  // The first row speaks for the others, as the rows hold equally many peaks; a shorter one would
  // be read past its end below.
  const size_t stretches = data.rows.empty() ? 0 : data.rows.front().peaks.size();
  // The lower bound keeps xOf from dividing by zero when there are no stretches.
  const double span = std::max(data.stretchSeconds * static_cast<double>(stretches), 1e-3);
  const TimeUnit unit = unitFor(data.firstSeconds + span);
  // Times outside the span are held at the scale's first or last column, 64 to 1175.
  const auto xOf = [&](double seconds) {
    return kPlotLeft +
           std::clamp((seconds - data.firstSeconds) / span * kScaleWidth, 0.0, kScaleWidth - 1.0);
  };
  const double step = tickStep(span);
  std::vector<double> ticks;
  // Ticks stand on multiples of the step, not at the start of the input: from 7 s with step 5 the
  // first is at 10 s.
  for (double t = std::ceil(data.firstSeconds / step) * step; t <= data.firstSeconds + span;
       t += step)
    ticks.push_back(t);

  for (size_t r = 0; r < data.rows.size(); ++r) {
    const PlotRow& row = data.rows[r];
    const int top = kPlotTop + static_cast<int>(r) * kRowHeight;
    const int scaleTop = scoreY(r, kMaxScore);
    const int scaleBottom = scoreY(r, 0);
    std::array<char, 16> number{};
    std::snprintf(number.data(), number.size(), "Pattern %03u", unsigned{row.pattern});
    text(cr, kPlotLeft, top + kRowTitle - 7, number.data(), 13, true);
    text(cr, kPlotLeft + 104, top + kRowTitle - 7, row.remark, 13);

    // The scale: grid lines every 10, the threshold's value and the ends named.
    for (int s = 10; s < kMaxScore; s += 10)
      line(cr, kPlotLeft, scoreY(r, s), kPlotLeft + kScaleWidth - 1, scoreY(r, s), kGrid);
    for (double t : ticks) line(cr, xOf(t), scaleTop, xOf(t), scaleBottom, kGrid);
    text(cr, kPlotLeft - 22, scaleTop + 9, "54", 10);
    text(cr, kPlotLeft - 14, scaleBottom + 1, "0", 10);
    text(cr, kPlotLeft - 58, scoreY(r, data.threshold) + 4,
         joined("/t", std::to_string(data.threshold)), 10, false, kPlotThresholdColour);

    // Each pixel column shows the largest score of the stretches it covers,
    // so no peak is lost however long the input.
    use(cr, kPlotScoreColour);
    // With 2224 stretches, column c takes the peaks 2c and 2c + 1. With 278, fewer than the 1112
    // columns, `first` is c / 4 and first + 1 keeps the range from being empty, so a stretch is
    // drawn four columns wide.
    for (int c = 0; c < kScaleWidth && stretches > 0; ++c) {
      const size_t first = static_cast<size_t>(c) * stretches / kScaleWidth;
      const size_t end =
          std::max(first + 1, (static_cast<size_t>(c) + 1) * stretches / kScaleWidth);
      const uint8_t peak = *std::max_element(row.peaks.begin() + static_cast<ptrdiff_t>(first),
                                             row.peaks.begin() + static_cast<ptrdiff_t>(end));
      const int y = scoreY(r, peak);
      // The bars gather in one path, filled once after the loop. The + 1 includes the bottom line,
      // so a score of 0 still shows one pixel.
      cairo_rectangle(cr, kPlotLeft + c, y, 1, scaleBottom - y + 1);
    }
    cairo_fill(cr);

    // The coincidences, each a mark with its time above the scale where
    // there is room for it.
    double labelEnd = -1;
    for (double t : row.coincidences) {
      const double x = xOf(t);
      line(cr, x, scaleTop, x, scaleBottom, kCoincidence);
      const std::string label = timeLabel(t, unit, true);
      cairo_set_font_size(cr, 10);
      // A label is left out where it would run into the one before or off the picture; its mark is
      // drawn regardless. The comparison with labelEnd relies on times in ascending order.
      if (x + 3 > labelEnd && x + 3 + textWidth(cr, label) < kPlotWidth) {
        text(cr, x + 3, scaleTop + 9, label, 10, false, kCoincidence);
        labelEnd = x + 3 + textWidth(cr, label) + 6;
      }
    }
    const int y = scoreY(r, data.threshold);
    line(cr, kPlotLeft, y, kPlotLeft + kScaleWidth - 1, y, kPlotThresholdColour);
    line(cr, kPlotLeft - 1, scaleTop, kPlotLeft - 1, scaleBottom, kInk);
    line(cr, kPlotLeft - 1, scaleBottom + 1, kPlotLeft + kScaleWidth - 1, scaleBottom + 1, kInk);
  }

  // The time axis under the last row.
  const int axis = kPlotTop + static_cast<int>(data.rows.size()) * kRowHeight;
  cairo_set_font_size(cr, 11);
  for (double t : ticks) {
    const double x = xOf(t);
    // Starts just under the last row's scale, 11 pixels above `axis`, and ends 2 below it.
    line(cr, x, axis - kRowHeight + kRowTitle + kScaleHeight + 1, x, axis + 2, kInk);
    const std::string label = timeLabel(t, unit, false);
    text(cr, x - textWidth(cr, label) / 2, axis + 16, label, 11);
  }
  cairo_set_font_size(cr, 12);
  const std::string title = axisTitle(unit);
  text(cr, kPlotLeft + (kScaleWidth - textWidth(cr, title)) / 2, axis + 36, title, 12);

  cairo_surface_flush(surface.get());
  // Cleared so that a failure without a system error does not report a stale reason.
  errno = 0;
  if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS)
    return joined("--plot=", path, ": ", errno != 0 ? std::strerror(errno) : "cannot write it");
  return std::nullopt;
}

}  // namespace host
