// Recording into a slot and playing it back, from the main menu, with the
// whole program running on a counting tape.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "e2e_menu_fixture.h"
#include "pc/sound_blaster.h"

namespace {

constexpr uint32_t kRecordSamples = 18560;
constexpr size_t kPatternSamples = 18432;

int16_t fileSample(const std::vector<uint8_t>& file, size_t i) {
  return static_cast<int16_t>(file[44 + 2 * i] | (file[45 + 2 * i] << 8));
}

std::string bytesAt(const std::vector<uint8_t>& file, size_t at, size_t count) {
  return {file.begin() + static_cast<std::ptrdiff_t>(at),
          file.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

// How many tape samples the transfers of `samples` samples read in all.
uint64_t samplesReadBy(const std::vector<TapeSource::Read>& reads, uint32_t samples) {
  uint64_t total = 0;
  for (const auto& r : reads) {
    if (r.input && r.transferSamples == samples) total += r.count;
  }
  return total;
}

TEST_F(MenuE2eTest, RecordsAnEmptySlotKeepsItWhenReplaceIsDeclinedAndPlaysItBack) {
  // The cursor starts on PLAY of row 0; two Lefts and four Downs reach
  // RECORD of row 4, slot 5.
  const uint8_t code = run(R"(
    0.5 key Space
    1.5 key Left
    1.7 key Left
    1.9 key Down
    2.1 key Down
    2.3 key Down
    2.5 key Down
    3.0 key Enter
    8.0 key Enter
    8.6 shot replace.png
    9.0 key n
    9.5 shot declined.png
    10.0 key Right
    10.2 key Right
    10.5 key Enter
    15.0 key Esc
    15.3 key Enter
    40 quit
  )");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(textRow(20), "Exit by User with ERRORLEVEL=0");

  // The file holds the last 18,432 of the 18,560 samples captured, once:
  // the declined replace recorded nothing more.
  const auto first = firstReadOfTransfer(kRecordSamples);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(samplesReadBy(tape_->reads, kRecordSamples), kRecordSamples);
  const auto file = readHostFile("patterns\\patt005.wav");
  ASSERT_EQ(file.size(), 37164u);
  for (size_t i = 0; i < kPatternSamples; ++i) {
    ASSERT_EQ(fileSample(file, i), tapeSample(*first + 128 + i)) << "sample " << i;
  }
  EXPECT_EQ(bytesAt(file, 37084, 18), "16:13  27 May 2000");
  EXPECT_EQ(bytesAt(file, 37112, 32), std::string("Pattern-005") + std::string(21, '\0'));
  EXPECT_EQ(file.back(), 11);
  EXPECT_TRUE(p().library.patterns.exists.test(5));
  EXPECT_TRUE(p().library.patterns.selected.test(5));

  const Shot replace = loadShot("replace.png");
  EXPECT_TRUE(textShows(replace, 44, 46, "REPLACE Existing Pattern-005 ?", 12));
  const Shot declined = loadShot("declined.png");
  EXPECT_TRUE(textShows(declined, 44, 46, std::string(30, ' '), 7));
  // The new pattern is listed: its number in white, marked, dated.
  EXPECT_TRUE(textShows(declined, 35, 10, "  5", 15));
  EXPECT_TRUE(textShows(declined, 35, 22, "Yes", 15));
  EXPECT_TRUE(textShows(declined, 35, 61, "16:13  27 May 2000", 7));

  // Playing sends the pattern's samples to the speaker, in order, each
  // scaled alike by the output mixer's master and voice volumes.
  const std::vector<int16_t>& played = speaker_->played;
  ASSERT_EQ(played.size(), kPatternSamples);
  double num = 0, den = 0;
  for (size_t i = 0; i < kPatternSamples; ++i) {
    const double want = tapeSample(*first + 128 + i);
    num += want * played[i];
    den += want * want;
  }
  const double gain = num / den;
  EXPECT_GT(gain, 0.1);
  for (size_t i = 0; i < kPatternSamples; ++i) {
    ASSERT_NEAR(played[i], gain * tapeSample(*first + 128 + i), 1.0) << "sample " << i;
  }

  // The user exit put the mixer back as it was found.
  for (uint8_t r = 0x04; r <= 0x46; ++r) {
    EXPECT_EQ(machine_->soundBlaster().mixerRegister(r), mixerAtStart_[r - 0x04]) << int(r);
  }
}

TEST_F(MenuE2eTest, ReplacingAPatternKeepsItsRemarkAndDeletesItsCheckFiles) {
  plantPattern(1, "Door bell");
  std::filesystem::create_directories(dir_ / "checks" / "check001");
  std::ofstream(dir_ / "checks" / "check001" / "03070907.wav") << "old";
  // PLAY row 0 is slot 1; two Lefts reach its RECORD field.
  const uint8_t code = run(R"(
    0.5 key Space
    1.5 key Left
    1.7 key Left
    2.0 key Enter
    2.8 key y
    9.0 key Esc
    9.3 key Enter
    30 quit
  )");
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(hostExists("checks\\check001"));
  const auto file = readHostFile("patterns\\patt001.wav");
  ASSERT_EQ(file.size(), 37164u);
  EXPECT_EQ(bytesAt(file, 37112, 9), "Door bell");
  EXPECT_EQ(file.back(), 9);
  EXPECT_EQ(bytesAt(file, 37084, 18), "16:13  27 May 2000");
  const auto first = firstReadOfTransfer(kRecordSamples);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(fileSample(file, 0), tapeSample(*first + 128));
}

}  // namespace
