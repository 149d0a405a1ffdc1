// The VGA's picture as a window's pixels: where it lies in the window (a
// whole number of pixels for each of its own where the window allows it, so
// that glyphs keep even widths, centred with black bars), which rectangles
// of it changed since the last picture, and those alone converted to the
// window's colours and scaled into its pixels. A software renderer then
// copies only them to the screen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/host_interfaces.h"

namespace host {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// Where the 4:3 picture lies in a window of `width` x `height` pixels: 640 x
// 480 times the largest whole number that fits, or, in a window smaller than
// that, as large as fits.
PixelRect fitPicture(int width, int height);

// The first of `to` pixels that show pixel `index` of `from` when `from`
// pixels are stretched over `to` (nearest neighbour): pixel `index` covers
// scaledStart(index) .. scaledStart(index + 1) - 1.
inline int scaledStart(int index, int from, int to) {
  return static_cast<int>((int64_t(index) * to + from - 1) / from);
}

// The rectangles in which `now` differs from `before` (pictures of the same
// size), top to bottom; nearby changed rows share one rectangle.
std::vector<PixelRect> changedRects(const pc::Frame& before, const pc::Frame& now);

// A window's pixels (32 bits each) that show the picture.
class WindowPicture {
 public:
  // The window's pixels: `pitch` pixels a line, `colours` the 16 VGA colours
  // in the window's format. Until then nothing is drawn; after it the next
  // picture is drawn whole, bars included.
  void setTarget(uint32_t* pixels, int pitch, int width, int height,
                 const std::array<uint32_t, 16>& colours);
  // Draws what differs from the last picture drawn; the window's rectangles
  // written, empty when nothing changed.
  const std::vector<PixelRect>& draw(const pc::Frame& frame);
  // Where the picture lies in the window.
  PixelRect placed() const { return place_; }
  // The last picture drawn (to draw it whole into a new target).
  const pc::Frame& last() const { return shown_; }

 private:
  void drawRect(const pc::Frame& frame, const PixelRect& rect);
  uint32_t* pixels_ = nullptr;
  int pitch_ = 0, width_ = 0, height_ = 0;
  std::array<uint32_t, 16> colours_{};
  PixelRect place_;
  std::vector<int> columnSource_;  // for each window column of the picture, its picture column
  std::vector<PixelRect> written_;
  pc::Frame shown_;
  bool whole_ = true;  // the next picture is drawn whole
};

}  // namespace host
