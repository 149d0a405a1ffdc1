// Standard error's lines and its progress line.
#include "host/error_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

}  // namespace
