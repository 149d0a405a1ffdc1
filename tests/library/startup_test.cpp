// The whole program from DOS's start: a /p option naming a missing pattern.
#include <gtest/gtest.h>

#include "frame/program.h"
#include "tests/library/library_fixture.h"

namespace {

class StartupTest : public LibraryTest, public ::testing::WithParamInterface<const char*> {};

// Also when every other listed pattern exists.
TEST_P(StartupTest, MissingOrderedPatternShowsTheErrorAndExitsWithZero) {
  plantPattern(3, Remark{});
  machine().setCommandTail(GetParam());
  keepPressingEnter();
  int code = -1;
  try {
    runProgram(p());
  } catch (const pc::Terminated& end) {
    code = end.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(textRow(12).substr(20, 42), "The ordered Patterns file(s) do not exist.");
  EXPECT_EQ(textRow(13).substr(21, 39), "Check /pX,X,. option in command string.");
  EXPECT_EQ(textRow(0).find_first_not_of(' '), std::string::npos);  // the report is cleared
}

INSTANTIATE_TEST_SUITE_P(CommandTails, StartupTest, ::testing::Values(" /p7", " /p3,7"));

}  // namespace
