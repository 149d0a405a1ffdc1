// Standard error's lines and its progress line, and what the screen's reader
// takes from the text the program writes.
#include "host/error_output.h"

#include <gtest/gtest.h>

#include <string>

#include "host/progress.h"
#include "host/screen_messages.h"

namespace {

void write(host::ScreenMessages& screen, uint8_t row, uint8_t column, const std::string& text) {
  screen.written(row, column, reinterpret_cast<const uint8_t*>(text.data()),
                 static_cast<uint16_t>(text.size()));
}

// A message while the progress line shows: the line is blanked, the message
// written on its own line, and the progress line drawn again under it. What
// a longer line left is blanked when the shorter one is drawn.
TEST(ErrorOutput, AMessageTakesTheProgressLineOffAndPutsItBack) {
  std::string live;
  host::ErrorOutput errors([&live](std::string_view text) { live.append(text); });
  errors.progress(" 10% 0:06 of 1:00 scanned");
  errors.progress("  9% x");  // shorter: padded over the longer one
  errors.line("pattern 4 refused: not acceptable");
  errors.clearProgress();
  EXPECT_EQ(live,
            "\r 10% 0:06 of 1:00 scanned"
            "\r  9% x                   "
            "\r      \r"
            "echovane: pattern 4 refused: not acceptable\n"
            "  9% x"
            "\r      \r");
  EXPECT_EQ(errors.lines(), "echovane: pattern 4 refused: not acceptable\n");
}

TEST(ErrorOutput, WithoutAWriterLinesAreCollectedAndProgressIsNotKept) {
  host::ErrorOutput errors;
  errors.progress("  1% 0:00 of 1:00 scanned");
  errors.line("one");
  errors.line("two");
  errors.clearProgress();
  EXPECT_EQ(errors.lines(), "echovane: one\nechovane: two\n");
}

TEST(Progress, TextGivesShareTimeCoincidencesAndSpeed) {
  const struct {
    host::ProgressSample sample;
    double seconds;
    const char* text;
  } cases[] = {
      {{0, 6144 * 60, 0}, 0.0, "  0% 0:00 of 1:00 scanned, 0 coincidences"},
      {{6144 * 83, 6144 * 200, 1}, 0.5, " 41% 1:23 of 3:20 scanned, 1 coincidence, 166x real time"},
      {{6144 * 3725, 6144 * 7200, 12},
       10.0,
       " 51% 1:02:05 of 2:00:00 scanned, 12 coincidences, 373x real time"},
      // A looping file: the share is of the round it is in.
      {{6144 * 90, 6144 * 60, 3}, 1.0, " 50% 1:30 of 1:00 scanned, 3 coincidences, 90x real time"},
      {{6144 * 30, 0, 0}, 1.0, "0:30 scanned, 0 coincidences, 30x real time"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::progressText(c.sample, std::chrono::duration<double>(c.seconds)), c.text);
}

// The refusal and the file error, as the program writes them, become one
// line each; the compare screen's count fields are summed over runs.
TEST(ScreenMessages, ReadsRefusalsFileErrorsAndCounts) {
  host::ErrorOutput errors;
  host::ScreenMessages screen(errors);
  write(screen, 15, 27, "Please Wait Few Seconds...");
  write(screen, 14, 18, "Sorry, but Your Pattern-012 is not acceptable.");
  write(screen, 12, 12, "*** File I/O Error - Disk full or Write-Protected ! ***");
  EXPECT_EQ(
      errors.lines(),
      "echovane: pattern 12 refused: not acceptable; record a new one, louder, or leave it out of "
      "/p\n"
      "echovane: file error: a write failed (disk full or write-protected); the program stops\n");

  // Run 1: pattern 1 (row 1, column 36) twice, pattern 8 (row 2, column 74)
  // once; run 2 starts from 0 and counts pattern 1 once more.
  for (const char* count : {"   0", "   1", "   2"}) write(screen, 1, 36, count);
  write(screen, 2, 74, "   0");
  write(screen, 2, 74, "   1");
  write(screen, 12, 19, " 250");  // the speed field is no count
  write(screen, 1, 40, "   7");   // nor is any other cell
  EXPECT_EQ(screen.coincidences(), 3u);
  write(screen, 1, 36, "   0");
  write(screen, 1, 36, "   1");
  EXPECT_EQ(screen.coincidences(), 4u);
}

}  // namespace
