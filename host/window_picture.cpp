/*
 * Scales palette pictures into a window's 32-bit pixels and reports which rectangles were written.
 * setTarget fixes the layout and asks for a full redraw; draw then compares each frame with the
 * kept copy and passes the differing rectangles to drawRect. The copy is updated only after
 * drawing, since the comparison needs the previous picture.
 */
#include "host/window_picture.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// Changed rows this close together share a rectangle: one copy of a few
// unchanged rows costs less than another rectangle's round trip.
constexpr int kJoinRows = 16;

}  // namespace

PixelRect fitPicture(int width, int height) {
  const int scale = std::min(width / 640, height / 480);
  int w = 640 * scale, h = 480 * scale;
  // Below 640 x 480 the whole-number scale is 0: a 300 x 200 window gets 266 x 199, placed at 17,
  // 0.
  if (scale == 0) {
    w = std::min(width, height * 4 / 3);
    h = w * 3 / 4;
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

std::vector<PixelRect> changedRects(const pc::Frame& before, const pc::Frame& now) {
  std::vector<PixelRect> rects;
  const int width = now.width;
  // Far enough back that a change in row 0 opens a rectangle, so rects.back() below never meets an
  // empty list.
  int lastChanged = -kJoinRows - 1;
  for (int y = 0; y < now.height; ++y) {
    const uint8_t* a = before.pixels.data() + size_t(y) * width;
    const uint8_t* b = now.pixels.data() + size_t(y) * width;
    if (std::memcmp(a, b, width) == 0) continue;
    // memcmp found a difference, so both scans stop inside the row.
    int left = 0, right = width;
    while (a[left] == b[left]) ++left;
    while (a[right - 1] == b[right - 1]) --right;
    if (y - lastChanged > kJoinRows) {
      rects.push_back({left, y, right - left, 1});
    } else {
      PixelRect& r = rects.back();
      const int x0 = std::min(r.x, left), x1 = std::max(r.x + r.w, right);
      r = {x0, r.y, x1 - x0, y + 1 - r.y};
    }
    lastChanged = y;
  }
  return rects;
}

void WindowPicture::setTarget(uint32_t* pixels, int pitch, int width, int height,
                              const std::array<uint32_t, 16>& colours) {
  pixels_ = pixels;
  pitch_ = pitch;
  width_ = width;
  height_ = height;
  colours_ = colours;
  place_ = fitPicture(width, height);
  columnSource_.resize(size_t(place_.w));
  // Rounding down here matches scaledStart's rounding up: for a picture 640 wide, both assign a
  // window column to the same picture column.
  for (int x = 0; x < place_.w; ++x) columnSource_[size_t(x)] = x * 640 / place_.w;
  whole_ = true;
}

const std::vector<PixelRect>& WindowPicture::draw(const pc::Frame& frame) {
  written_.clear();
  if (!pixels_ || place_.w == 0 || place_.h == 0) return written_;
  if (whole_ || frame.height != shown_.height) {
    for (int y = 0; y < height_; ++y) std::fill_n(pixels_ + size_t(y) * pitch_, width_, 0u);
    shown_.height = frame.height;
    drawRect(frame, {0, 0, frame.width, frame.height});
    written_.assign(1, {0, 0, width_, height_});
    whole_ = false;
  } else {
    for (const PixelRect& rect : changedRects(shown_, frame)) drawRect(frame, rect);
  }
  // The frame may be last() itself, and memcpy must not be given overlapping memory.
  if (&frame != &shown_)
    std::memcpy(shown_.pixels.data(), frame.pixels.data(), size_t(frame.width) * frame.height);
  return written_;
}

void WindowPicture::drawRect(const pc::Frame& frame, const PixelRect& rect) {
  const int x0 = scaledStart(rect.x, frame.width, place_.w);
  const int x1 = scaledStart(rect.x + rect.w, frame.width, place_.w);
  const int top = scaledStart(rect.y, frame.height, place_.h);
  for (int y = rect.y; y < rect.y + rect.h; ++y) {
    const uint8_t* in = frame.pixels.data() + size_t(y) * frame.width;
    const int first = scaledStart(y, frame.height, place_.h);
    const int end = scaledStart(y + 1, frame.height, place_.h);
    if (first == end) continue;
    uint32_t* out = pixels_ + size_t(place_.y + first) * pitch_ + place_.x;
    for (int x = x0; x < x1; ++x) out[x] = colours_[in[columnSource_[size_t(x)]] & 0x0F];
    // The further window lines of this picture line are copies of the first.
    for (int line = first + 1; line < end; ++line)
      std::memcpy(out + size_t(line - first) * pitch_ + x0, out + x0, size_t(x1 - x0) * 4);
  }
  const int bottom = scaledStart(rect.y + rect.h, frame.height, place_.h);
  written_.push_back({place_.x + x0, place_.y + top, x1 - x0, bottom - top});
}

}  // namespace host
