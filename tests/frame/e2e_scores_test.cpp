// Every block's scores of a run, through the whole program: the same under
// every kernel from the run's first block on, and the picture of the scan.
#include <cairo.h>

#include <cstdlib>
#include <sstream>

#include "e2e_compare_fixture.h"
#include "engine/kernels.h"
#include "host/score_plot.h"

namespace {

class ScoresEndToEnd : public CompareEndToEnd {
 protected:
  void TearDown() override {
    ::unsetenv("EV_KERNEL");
    CompareEndToEnd::TearDown();
  }
  std::vector<std::string> traceWith(const char* kernel, const std::vector<std::string>& args) {
    ::setenv("EV_KERNEL", kernel, 1);
    std::filesystem::remove(path("scores.csv"));
    std::vector<std::string> all = {lineIn("hall.wav"), option("--scores=", "scores.csv")};
    all.insert(all.end(), args.begin(), args.end());
    const host::SessionResult r = run(all);
    EXPECT_EQ(r.status, 0) << kernel << ": " << r.err;
    std::vector<std::string> lines;
    std::istringstream in(readFile("scores.csv"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

}  // namespace

// The bell rings from 0.5 s, inside the first three seconds: the window a run
// starts from (what the start-up's performance test left in it) still counts
// then. Every kernel must give every block's score as bit counting does.
TEST_F(ScoresEndToEnd, EveryKernelScoresEveryBlockAlikeFromTheFirst) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(6.0, {{2, 0.5}}));
  std::vector<const char*> kernels = {"portable", "fft"};
  if (detectKernelIsa() == KernelIsa::Avx2) kernels.push_back("avx2");
  for (const std::vector<std::string>& selection :
       {std::vector<std::string>{"/p2", "/i"}, std::vector<std::string>{"/i"}}) {
    const std::vector<std::string> first = traceWith(kernels[0], selection);
    // A header and a line for each of the 144 blocks of 6 s. Whether the
    // block past the file's end is compared still depends on the host's
    // timing, so only the file's own blocks are compared.
    constexpr size_t kLines = 1 + 144;
    ASSERT_GE(first.size(), kLines);
    ASSERT_LE(first.size(), kLines + 1);
    for (size_t k = 1; k < kernels.size(); ++k) {
      const std::vector<std::string> other = traceWith(kernels[k], selection);
      ASSERT_GE(other.size(), kLines) << kernels[k];
      for (size_t i = 0; i < kLines; ++i)
        EXPECT_EQ(other[i], first[i]) << kernels[k] << " " << selection.size();
    }
    if (selection.size() == 1) {
      // All three patterns; a few blocks of the bell's row fixed here, from
      // before its sound to its peak, so that a change in what a run starts
      // from shows even when every kernel makes it alike.
      EXPECT_EQ(first[0], "block,input_seconds,p001,p002,p003");
      EXPECT_EQ(first[1], "0,0.041667,1,0,0");
    } else {
      EXPECT_EQ(first[0], "block,input_seconds,p002");
      const std::pair<size_t, const char*> fixed[] = {
          {0, "0,0.041667,0"},     {14, "14,0.625000,1"},    {15, "15,0.666667,0"},
          {50, "50,2.125000,3"},   {56, "56,2.375000,36"},   {59, "59,2.500000,48"},
          {83, "83,3.500000,54"},  {110, "110,4.625000,35"}, {118, "118,4.958333,1"},
          {119, "119,5.000000,0"},
      };
      for (const auto& [b, line] : fixed) EXPECT_EQ(first[1 + b], line) << b;
    }
  }
}

// --plot draws the scan at its end: 1200 pixels wide, a row a pattern, with
// the threshold's line where the scale puts it.
TEST_F(ScoresEndToEnd, APlotOfTheScan) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(8.0, {{2, 2.0}}));
  const host::SessionResult r =
      run({lineIn("hall.wav"), option("--plot=", "scan.png"), "/p1,2", "/t40", "/i"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> picture(
      cairo_image_surface_create_from_png(path("scan.png").c_str()), cairo_surface_destroy);
  ASSERT_EQ(cairo_surface_status(picture.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(picture.get()), host::kPlotWidth);
  EXPECT_EQ(cairo_image_surface_get_height(picture.get()), host::plotHeight(2));
  const unsigned char* data = cairo_image_surface_get_data(picture.get());
  const int stride = cairo_image_surface_get_stride(picture.get());
  const auto at = [&](int x, int y) {
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
  };
  for (size_t row = 0; row < 2; ++row) {
    for (int x :
         {host::kPlotLeft + 3, host::kPlotWidth / 2, host::kPlotWidth - host::kPlotRight - 2})
      EXPECT_EQ(at(x, host::scoreY(row, 40)), host::kPlotThresholdColour) << row << " " << x;
  }
  // The bell's peak reaches the top of its row; the whistle's row stays low.
  int bellTop = 0, whistleTop = 0;
  for (int x = host::kPlotLeft; x < host::kPlotWidth - host::kPlotRight; ++x) {
    bellTop += at(x, host::scoreY(1, 52)) == host::kPlotScoreColour;
    whistleTop += at(x, host::scoreY(0, 52)) == host::kPlotScoreColour;
  }
  EXPECT_GT(bellTop, 0);
  EXPECT_EQ(whistleTop, 0);
}
