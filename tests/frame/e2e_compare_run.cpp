// Unattended comparison runs, end to end: a recording played into the line
// input, the demo's patterns in the library, the program started with /i.
#include <algorithm>
#include <regex>
#include <sstream>

#include "e2e_compare_fixture.h"

namespace {

constexpr size_t kBlock = 256;
constexpr size_t kRate = 6144;
// "16:13  27 May 2000"
const std::string kStamp = R"([ 12][0-9]:[0-5][0-9]  [ 1-3][0-9] [A-Z][a-z]{2} [0-9]{4})";
const std::string kStartRecord = "\r\n\r\n\r\nStart at  " + kStamp +
                                 "\r\n The Compared Patterns are:\r\n  Rising whistle\r\n  Door "
                                 "bell \\(ding-dong\\)\r\n  Low horn";

std::string coincidenceLine(const std::string& remark) {
  return "\r\n          " + kStamp + "   " + remark;
}

}  // namespace

// The bell sounds at 6 s: /a ends the program with its number, /c saved the
// three seconds that matched, the listing holds the run without a finish.
TEST_F(CompareEndToEnd, AutoExitEndsWithTheMatchedPatternAndItsCheckFile) {
  plantDemoPatterns();
  const std::vector<int16_t> input = demo::recording(20.0, {{2, 6.0}});
  writeRecording("hall.wav", input);

  const host::SessionResult r = run({lineIn("hall.wav"), "/i", "/a", "/c"});

  EXPECT_EQ(r.status, 2) << r.err;
  ASSERT_TRUE(r.textMode);
  EXPECT_EQ(r.out, "Coincidence with the Pattern-002\n Auto-Exit with ERRORLEVEL=002\n");

  EXPECT_EQ(filesIn("checks"), (std::vector<std::string>{"check001", "check002", "check003"}));
  EXPECT_TRUE(filesIn("checks/check001").empty());
  const std::vector<std::string> checks = filesIn("checks/check002");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(checks[0], std::regex("[01][0-9][0-3][0-9][0-2][0-9][0-5][0-9]\\.wav")));
  const std::vector<int16_t> saved = fileSamples("checks/check002/" + checks[0]);
  ASSERT_EQ(saved.size(), 18432u);
  // The first capture block holds the file's first 256 samples, so block b
  // ends at sample 256 b; the saved input ends with one of the bell's blocks.
  std::optional<size_t> endBlock;
  for (size_t b = 72; b * kBlock <= input.size(); ++b) {
    if (std::equal(saved.begin(), saved.end(), input.begin() + (b - 72) * kBlock)) endBlock = b;
  }
  ASSERT_TRUE(endBlock) << "the check file is not the input of 72 whole blocks";
  EXPECT_GT(*endBlock * kBlock, 6 * kRate);
  EXPECT_LE(*endBlock * kBlock, 9 * kRate + kBlock);

  const std::string listing = readFile("listing.lst");
  const std::regex record(kStartRecord + coincidenceLine("Door bell \\(ding-dong\\)") +
                          "  \\( \\\\checks\\\\check002\\\\" + checks[0].substr(0, 8) +
                          "\\.wav \\)");
  EXPECT_TRUE(std::regex_match(listing, record)) << listing;
}

// The bell twice, 7 s apart, with check files and no auto-exit: two files,
// each named by its own listing line and holding its own coincidence's
// input. Within one minute the second takes the counter A0 in place of the
// month; nothing is overwritten.
TEST_F(CompareEndToEnd, TwoCoincidencesKeepTwoCheckFilesNamedByTheirLines) {
  plantDemoPatterns();
  const std::vector<int16_t> input = demo::recording(24.0, {{2, 5.0}, {2, 12.0}});
  writeRecording("hall.wav", input);

  const host::SessionResult r = run({lineIn("hall.wav"), "/p2", "/i", "/c"});

  EXPECT_EQ(r.status, 0) << r.err;
  const std::string listing = readFile("listing.lst");
  const std::regex reference(
      R"(Door bell \(ding-dong\)  \( \\checks\\check002\\([0-9A-Z]{8})\.wav \))");
  std::vector<std::string> named;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), reference);
       it != std::sregex_iterator(); ++it) {
    named.push_back((*it)[1].str() + ".wav");
  }
  ASSERT_EQ(named.size(), 2u) << listing;
  EXPECT_NE(named[0], named[1]);
  std::vector<std::string> sorted = named;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(filesIn("checks/check002"), sorted);
  if (named[0].substr(2, 6) == named[1].substr(2, 6)) {
    EXPECT_EQ(named[1], "A0" + named[0].substr(2)) << "the same minute";
  }
  // Line i's file ends with the blocks of bell i: 5 s .. 8 s, then 12 s .. 15 s.
  const double bellAt[] = {5.0, 12.0};
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<int16_t> saved = fileSamples("checks/check002/" + named[i]);
    ASSERT_EQ(saved.size(), 18432u);
    std::optional<size_t> endBlock;
    for (size_t b = 72; b * kBlock <= input.size(); ++b) {
      if (std::equal(saved.begin(), saved.end(), input.begin() + (b - 72) * kBlock)) endBlock = b;
    }
    ASSERT_TRUE(endBlock) << named[i];
    EXPECT_GT(*endBlock * kBlock, bellAt[i] * kRate) << named[i];
    EXPECT_LE(*endBlock * kBlock, (bellAt[i] + 3) * kRate + kBlock) << named[i];
  }
}

// Without /a the run goes on to the end of the recording, which asks the
// program to quit: the run stops as by Esc, with its finish line.
TEST_F(CompareEndToEnd, EndOfTheInputFinishesTheRecord) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(30.0, {{2, 5.0}, {1, 17.0}}));

  const host::SessionResult r = run({lineIn("hall.wav"), "/i"});

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Exit by User with ERRORLEVEL=0\n");
  const std::string listing = readFile("listing.lst");
  EXPECT_TRUE(std::regex_match(
      listing, std::regex(kStartRecord + coincidenceLine("Door bell \\(ding-dong\\)") +
                          coincidenceLine("Rising whistle") + "\r\nFinish at " + kStamp)))
      << listing;
  EXPECT_TRUE(filesIn("checks/check002").empty());
}

// -q leaves out the final screen and nothing else: the run, its exit
// status and its listing are those of a run without it.
TEST_F(CompareEndToEnd, QuietLeavesOutTheFinalScreenOnly) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(12.0, {{2, 5.0}}));

  for (const char* quiet : {"-q", "--quiet"}) {
    const host::SessionResult r = run({quiet, lineIn("hall.wav"), "/i", "/a"});

    EXPECT_EQ(r.status, 2) << quiet << ": " << r.err;
    EXPECT_EQ(r.out, "") << quiet;
    EXPECT_TRUE(r.textMode) << quiet;
  }
  const std::string listing = readFile("listing.lst");
  EXPECT_TRUE(std::regex_match(
      listing,
      std::regex("(" + kStartRecord + coincidenceLine("Door bell \\(ding-dong\\)") + "){2}")))
      << listing;
}

// Esc from a script stops the run before anything has sounded.
TEST_F(CompareEndToEnd, EscWritesTheFinishLine) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(12.0, {{2, 8.0}}));
  writeText("esc.txt", "3.0 key Esc\n");

  const host::SessionResult r = run({lineIn("hall.wav"), script("esc.txt"), "/i", "/a"});

  EXPECT_EQ(r.status, 0) << r.err;
  const std::string listing = readFile("listing.lst");
  EXPECT_TRUE(std::regex_match(listing, std::regex(kStartRecord + "\r\nFinish at " + kStamp)))
      << listing;
}

// A pattern of silence has almost only zero slope bits: the run refuses it,
// names it, and writes nothing to the listing.
TEST_F(CompareEndToEnd, SilentPatternIsRefused) {
  plantDemoPatterns();
  plantPattern(4, std::vector<int16_t>(18432, 0), "Quiet");
  writeRecording("hall.wav", demo::recording(6.0, {}));
  std::ostringstream events;
  events << "2.0 shot " << path("refused.png") << "\n2.5 key Enter\n";
  writeText("refused.txt", events.str());

  const host::SessionResult r =
      run({lineIn("hall.wav"), script("refused.txt"), "/p4,2", "/i", "/a"});

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(exists("listing.lst"));
  const pc::Frame screen = shot("refused.png");
  EXPECT_TRUE(screenShows(screen, 14, 18, "Sorry, but Your Pattern-004 is not acceptable.", 12));
  EXPECT_TRUE(screenShows(screen, 15, 11,
                          "So, RECORD a new pattern, please (try increase the volume).", 12));
  EXPECT_TRUE(screenShows(screen, 23, 33, "Press any key", 15));
}

// Without MMX only the lowest marked pattern is compared, with the scalar
// kernel: the bell (2) goes unnoticed, the whistle (1) is found.
TEST_F(CompareEndToEnd, WithoutMmxOnlyTheLowestPatternIsCompared) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(16.0, {{2, 4.0}, {1, 10.0}}));

  const host::SessionResult r = run({"--machine=mmx=0", lineIn("hall.wav"), "/i"});

  EXPECT_EQ(r.status, 0) << r.err;
  const std::string listing = readFile("listing.lst");
  EXPECT_TRUE(std::regex_match(
      listing, std::regex("\r\n\r\n\r\nStart at  " + kStamp +
                          "\r\n The Compared Patterns are:\r\n  Rising whistle" +
                          coincidenceLine("Rising whistle") + "\r\nFinish at " + kStamp)))
      << listing;
  EXPECT_EQ(filesIn("checks"), (std::vector<std::string>{"check001"}));
}
