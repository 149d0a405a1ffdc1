// The score trace on its own: its CSV, the picture it draws at a run's end
// and the summary, from events and block scores as the event port hands
// them over.
#include "host/score_trace.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "host/score_plot.h"

namespace {

using Kind = pc::ProgramEvent::Kind;

class ScoreTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ev-scores-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::string read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static pc::ProgramEvent event(Kind kind, std::vector<uint8_t> patterns = {},
                                uint8_t threshold = 31) {
    pc::ProgramEvent e;
    e.kind = kind;
    e.threshold = threshold;
    for (uint8_t n : patterns) e.patterns.push_back({n, "Pattern-" + std::to_string(n)});
    return e;
  }
  // Block b of a file scan from the tape's start, every score `base` but the
  // ones given.
  static pc::BlockScores block(uint64_t b, uint8_t count, uint8_t base,
                               std::vector<std::pair<uint8_t, uint8_t>> at = {}) {
    pc::BlockScores s;
    s.block = b;
    s.inputSamples = (b + 1) * 256;
    s.count = count;
    s.score.fill(0);
    for (uint8_t k = 0; k < count; ++k) s.score[k] = base;
    for (auto [k, score] : at) s.score[k] = score;
    return s;
  }

  std::filesystem::path dir_;
};

// A pixel of an RGB24 picture as 0xRRGGBB.
struct Picture {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{nullptr,
                                                                             cairo_surface_destroy};
  explicit Picture(const std::string& file)
      : surface(cairo_image_surface_create_from_png(file.c_str()), cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface.get()); }
  int height() const { return cairo_image_surface_get_height(surface.get()); }
  uint32_t at(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
  }
};

constexpr uint32_t kThresholdRed = host::kPlotThresholdColour;
constexpr uint32_t kScoreBlue = host::kPlotScoreColour;

}  // namespace

// Each run starts with its own header; a refused run leaves only its header;
// a score is its block's, in the compared list's order.
TEST_F(ScoreTraceTest, EachRunWritesItsHeaderAndItsBlocks) {
  host::ScoreTraceSettings settings;
  settings.csv = path("scores.csv");
  std::string error;
  auto trace = host::ScoreTrace::open(settings, nullptr, error);
  ASSERT_TRUE(trace) << error;
  trace->post(event(Kind::Refused, {2, 4}), true);
  trace->post(event(Kind::Start, {3, 128}), true);
  trace->postScores(block(0, 2, 5, {{1, 54}}), true);
  trace->postScores(block(1, 2, 7), true);
  trace->post(event(Kind::Finish), true);
  trace->post(event(Kind::Start, {9}), true);
  trace->postScores(block(0, 1, 12), true);
  EXPECT_TRUE(trace->finish().empty());
  EXPECT_EQ(read("scores.csv"),
            "block,input_seconds,p002,p004\n"
            "block,input_seconds,p003,p128\n"
            "0,0.041667,5,54\n"
            "1,0.083333,7,7\n"
            "block,input_seconds,p009\n"
            "0,0.041667,12\n");
  EXPECT_EQ(trace->dropped(), 0u);
}

// In real time a line that finds the queue full is dropped and counted.
TEST_F(ScoreTraceTest, RealTimeDropsAreCounted) {
  host::ScoreTraceSettings settings;
  settings.csv = path("scores.csv");
  settings.queueLimit = 0;
  std::string error;
  auto trace = host::ScoreTrace::open(settings, nullptr, error);
  ASSERT_TRUE(trace) << error;
  trace->post(event(Kind::Start, {1}), false);
  for (uint64_t b = 0; b < 5; ++b) trace->postScores(block(b, 1, 3), false);
  trace->finish();
  EXPECT_EQ(trace->dropped(), 6u);
  EXPECT_EQ(read("scores.csv"), "");
}

TEST_F(ScoreTraceTest, AnUnwritableFileIsRefusedAtOnce) {
  host::ScoreTraceSettings settings;
  settings.csv = path("no/such/folder/scores.csv");
  std::string error;
  EXPECT_FALSE(host::ScoreTrace::open(settings, nullptr, error));
  EXPECT_EQ(error, "--scores=" + *settings.csv + ": No such file or directory");
}

// Ten hours of blocks with one block of 54 in pattern 2: the summary names
// its block's end, and the picture, one pixel column for thousands of
// blocks, still shows the peak. The threshold line lies where the scale puts
// it, and the coincidence is counted.
TEST_F(ScoreTraceTest, ALongScanKeepsItsOnePeak) {
  constexpr uint64_t kBlocks = 10 * 3600 * 24;
  constexpr uint64_t kPeak = 500000;
  host::ScoreTraceSettings settings;
  settings.plot = path("scan.png");
  std::string error;
  auto trace = host::ScoreTrace::open(settings, nullptr, error);
  ASSERT_TRUE(trace) << error;
  trace->post(event(Kind::Start, {1, 2}, 40), true);
  for (uint64_t b = 0; b < kBlocks; ++b)
    trace->postScores(b == kPeak ? block(b, 2, 9, {{1, 54}}) : block(b, 2, 9), true);
  pc::ProgramEvent hit = event(Kind::Coincidence);
  hit.pattern = {2, "Pattern-2"};
  hit.inputSamples = (kPeak + 1) * 256;
  trace->post(hit, true);
  trace->post(event(Kind::Finish), true);
  EXPECT_TRUE(trace->finish().empty());

  const std::vector<host::PatternSummary> summary = trace->summary();
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(host::summaryLine(summary[1], trace->threshold()),
            "pattern 2 (Pattern-2): highest score 54 at 20833.375000 s, 1 coincidence at /t40");
  EXPECT_EQ(summary[0].highest, 9);
  EXPECT_EQ(summary[0].highestAt, 256u) << "the first block of the highest score";
  EXPECT_EQ(summary[0].coincidences, 0u);

  const Picture picture(path("scan.png"));
  ASSERT_TRUE(picture.ok());
  EXPECT_EQ(picture.width(), host::kPlotWidth);
  EXPECT_EQ(picture.height(), host::plotHeight(2));
  const int width = host::kPlotWidth - host::kPlotLeft - host::kPlotRight;
  const int peakColumn = host::kPlotLeft + static_cast<int>(kPeak * width / kBlocks);
  // The peak's column reaches the top of row 1's scale, and its neighbours do not.
  int reaching = 0;
  for (int x = peakColumn - 3; x <= peakColumn + 3; ++x)
    reaching += picture.at(x, host::scoreY(1, 53)) == kScoreBlue;
  EXPECT_GE(reaching, 1);
  EXPECT_LE(reaching, 2);
  for (int x = host::kPlotLeft; x < host::kPlotLeft + width; x += 97) {
    EXPECT_EQ(picture.at(x, host::scoreY(0, 40)), kThresholdRed) << x;
    EXPECT_EQ(picture.at(x, host::scoreY(1, 40)), kThresholdRed) << x;
    EXPECT_EQ(picture.at(x, host::scoreY(0, 9)), kScoreBlue) << x;
    EXPECT_NE(picture.at(x, host::scoreY(0, 20)), kScoreBlue) << x;
  }
}

TEST_F(ScoreTraceTest, APictureThatCannotBeWrittenIsOneLine) {
  host::ScoreTraceSettings settings;
  settings.plot = path("no/such/folder/scan.png");
  std::string error;
  auto trace = host::ScoreTrace::open(settings, nullptr, error);
  ASSERT_TRUE(trace) << error;
  trace->post(event(Kind::Start, {1}), true);
  trace->postScores(block(0, 1, 3), true);
  const std::vector<std::string> lines = trace->finish();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "--plot=" + *settings.plot + ": No such file or directory");
}
