// The picture in a window's pixels: where it lies, what changed, and that
// the rectangles handed to the screen are enough for it to show every
// picture exactly, scaled, with black bars.
#include "host/window_picture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/display_sdl.h"

namespace host {
void PrintTo(const PixelRect& r, std::ostream* out) {
  *out << r.w << "x" << r.h << " at " << r.x << "," << r.y;
}
}  // namespace host

namespace {

using host::PixelRect;

TEST(WindowPictureTest, ThePictureTakesTheLargestWholeScaleCentred) {
  const struct {
    int width, height;
    PixelRect placed;
  } cases[] = {
      {640, 480, {0, 0, 640, 480}},        {1280, 960, {0, 0, 1280, 960}},
      {1600, 1200, {160, 120, 1280, 960}},  // 2.5 times: twice, with bars
      {1500, 1000, {110, 20, 1280, 960}},   // 2.3 x 2.1: twice, with bars
      {1920, 1080, {320, 60, 1280, 960}},   // full screen on a wide one
      {1280, 2000, {0, 520, 1280, 960}},    // tall
      {500, 400, {0, 12, 500, 375}},        // smaller than the picture: as large as fits
      {320, 240, {0, 0, 320, 240}},         // the window's least
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::fitPicture(c.width, c.height), c.placed) << c.width << "x" << c.height;
}

TEST(WindowPictureTest, TextModesLinesCoverThePictureWithoutAGap) {
  // 400 lines over 960 window lines: each 2 or 3, in order, all of them.
  int covered = 0;
  for (int y = 0; y < 400; ++y) {
    const int lines = host::scaledStart(y + 1, 400, 960) - host::scaledStart(y, 400, 960);
    EXPECT_TRUE(lines == 2 || lines == 3) << y;
    covered += lines;
  }
  EXPECT_EQ(covered, 960);
  EXPECT_EQ(host::scaledStart(0, 400, 960), 0);
}

TEST(WindowPictureTest, ChangedRectanglesHoldEveryChangeAndJoinNearOnes) {
  pc::Frame before;
  before.pixels.fill(1);
  auto changed = [&](std::vector<std::pair<int, int>> pixels) {
    pc::Frame now = before;
    for (auto [x, y] : pixels) now.pixels[size_t(y) * 640 + x] = 9;
    return host::changedRects(before, now);
  };
  EXPECT_TRUE(changed({}).empty());
  EXPECT_EQ(changed({{5, 7}}), (std::vector<PixelRect>{{5, 7, 1, 1}}));
  EXPECT_EQ(changed({{0, 0}, {639, 479}}),
            (std::vector<PixelRect>{{0, 0, 1, 1}, {639, 479, 1, 1}}));
  // A few rows apart: one rectangle around both.
  EXPECT_EQ(changed({{100, 200}, {300, 205}}), (std::vector<PixelRect>{{100, 200, 201, 6}}));
}

// What the screen shows when it receives only the rectangles the picture
// hands over, against the picture drawn whole from nothing.
TEST(WindowPictureTest, TheScreenShowsEveryPictureFromTheRectanglesAlone) {
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = 0x01000000u * uint32_t(i + 1) + 7;
  std::mt19937 random(7);
  for (auto [width, height] : {std::pair{1500, 1000}, {1280, 960}, {500, 400}}) {
    const int pitch = width + 3;
    std::vector<uint32_t> pixels(size_t(pitch) * height, 0xDEADu), screen = pixels;
    host::WindowPicture picture;
    picture.setTarget(pixels.data(), pitch, width, height, colours);
    const PixelRect p = picture.placed();
    pc::Frame frame;
    for (int step = 0; step < 40; ++step) {
      // Mostly small changes, a mode change now and then.
      if (step % 13 == 5) frame.height = frame.height == 480 ? 400 : 480;
      const int changes = step % 7 == 0 ? 0 : int(random() % 50);
      for (int i = 0; i < changes; ++i) {
        const int x = int(random() % 600), y = int(random() % (frame.height - 20));
        for (int dy = 0; dy < int(random() % 20); ++dy)
          frame.pixels[size_t(y + dy) * 640 + x + random() % 40] = uint8_t(random() % 16);
      }
      const std::vector<PixelRect> rects = picture.draw(frame);
      if (changes == 0 && step % 13 != 5 && step > 0) {
        EXPECT_TRUE(rects.empty()) << step;
      }
      for (const PixelRect& r : rects) {
        ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= width && r.y + r.h <= height);
        for (int y = r.y; y < r.y + r.h; ++y)
          for (int x = r.x; x < r.x + r.w; ++x)
            screen[size_t(y) * pitch + x] = pixels[size_t(y) * pitch + x];
      }
      int wrong = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          uint32_t expected = 0;
          if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h) {
            const int sx = (x - p.x) * 640 / p.w, sy = (y - p.y) * frame.height / p.h;
            expected = colours[frame.pixels[size_t(sy) * 640 + sx]];
          }
          wrong += screen[size_t(y) * pitch + x] != expected;
        }
      ASSERT_EQ(wrong, 0) << width << "x" << height << ", picture " << step;
    }
  }
}

TEST(WindowPictureTest, SoftwareRenderersAreToldApart) {
  const struct {
    uint32_t flags;
    const char* gl;
    bool software;
  } cases[] = {
      {0x1, nullptr, true},  // SDL_RENDERER_SOFTWARE
      {0x2, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {0x2, "softpipe", true},
      {0x2, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {0x2, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {0x2, nullptr, false},  // accelerated, not OpenGL
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::softwareRenderer(c.flags, c.gl), c.software) << (c.gl ? c.gl : "-");
}

}  // namespace
