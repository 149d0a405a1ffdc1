// The command-line scan: a table of tails and the Settings they give.
#include "frame/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Refused rows leave expect null; the test returns before it would call it, since calling an empty
// std::function throws.
struct TailCase {
  std::string tail;
  bool accepted;
  std::function<void(Settings&)> expect;  // the changes from the defaults
};

// The list must fit in numbers, as nothing here checks its length.
void ordered(Settings& s, std::vector<PatternNumber> list) {
  s.orderedPatterns.count = static_cast<uint8_t>(list.size());
  for (size_t i = 0; i < list.size(); ++i) s.orderedPatterns.numbers[i] = list[i];
}

// Built on the first call, so the table is ready whenever gtest asks for its size. A row's index
// is part of its test name, so inserting a row renames those after it.
const std::vector<TailCase>& tailCases() {
  static const std::vector<TailCase> cases = {
      {"", true, [](Settings&) {}},
      {" ", true, [](Settings&) {}},
      {"  ", false, nullptr},
      {"abc", false, nullptr},
      {" /SL", true, [](Settings& s) { s.source = SignalSource::LineIn; }},
      {" /sl /sC", true, [](Settings& s) { s.source = SignalSource::CD; }},
      {" /sm", true, [](Settings& s) { s.source = SignalSource::Mic; }},
      {" /sX", false, nullptr},
      {" /s ", false, nullptr},
      {" /v31", true, [](Settings& s) { s.volume = 31; }},
      {" /v32", false, nullptr},
      {" /v5", true, [](Settings& s) { s.volume = 5; }},
      {" /v0", true, [](Settings& s) { s.volume = 0; }},
      {" /v123", true, [](Settings& s) { s.volume = 12; }},
      {" /v ", false, nullptr},
      {" /v", false, nullptr},
      {" /v10 /v20", true, [](Settings& s) { s.volume = 20; }},
      {" /t54", true, [](Settings& s) { s.threshold = 54; }},
      {" /t55", false, nullptr},
      {" /t7/v9", true,
       [](Settings& s) {
         // A '/' ends the number before it, so options need no space between them.
         s.threshold = 7;
         s.volume = 9;
       }},
      {" /p1,2,3", true,
       [](Settings& s) {
         ordered(s, {1, 2, 3});
       }},
      {" /p1 2", true,
       [](Settings& s) {
         // A space separates numbers just as a comma does.
         ordered(s, {1, 2});
       }},
      {" /p1,,2", true, [](Settings& s) { ordered(s, {1}); }},
      {" /p0", false, nullptr},
      {" /p3,0", false, nullptr},
      {" /p255", true, [](Settings& s) { ordered(s, {255}); }},
      // An 8-bit slot number cannot hold 256: refused, not wrapped to slot 0.
      {" /p256", false, nullptr},
      {" /p999", false, nullptr},
      {" /p1234", true, [](Settings& s) { ordered(s, {123}); }},
      {" /p", true, [](Settings&) {}},
      {" /p1,2,3,4,5,6,7,8,9,10,11,12,13", true,
       [](Settings& s) {
         // The thirteenth number is dropped without refusing the tail.
         ordered(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
       }},
      {" /p1,2 /p3", true,
       [](Settings& s) {
         // A second /p adds to the list, whereas a second /v replaces the first value.
         ordered(s, {1, 2, 3});
       }},
      // The separator passed over after a number may be the next option's '/'.
      {" /p1/a", true,
       [](Settings& s) {
         ordered(s, {1});
         s.autoExit = 1;
       }},
      {" /a/c", true,
       [](Settings& s) {
         // Each option needs its own '/': the next row, /ac, sets autoExit alone.
         s.autoExit = 1;
         s.checkFiles = 1;
       }},
      {" /ac", true, [](Settings& s) { s.autoExit = 1; }},
      {" /i /G", true,
       [](Settings& s) {
         // /G is the one option in the table that clears a flag.
         s.immediate = 1;
         s.scrolling = 0;
       }},
      {" some words /c more", true, [](Settings& s) { s.checkFiles = 1; }},
      {" /x", false, nullptr},
      {" /a /", false, nullptr},
  };
  return cases;
}

class ScanTest : public ::testing::TestWithParam<size_t> {};

TEST_P(ScanTest, TailGivesTheSettings) {
  const TailCase& c = tailCases()[GetParam()];
  Settings got;
  EXPECT_EQ(scanCommandLine(got, c.tail), c.accepted) << '"' << c.tail << '"';
  if (!c.accepted) return;
  // Starts from the defaults and applies just the row's changes, so a field the scan alters
  // without the row saying so fails too.
  Settings want;
  c.expect(want);
  EXPECT_EQ(got.source, want.source);
  EXPECT_EQ(got.volume, want.volume);
  EXPECT_EQ(got.threshold, want.threshold);
  EXPECT_EQ(got.checkFiles, want.checkFiles);
  EXPECT_EQ(got.autoExit, want.autoExit);
  EXPECT_EQ(got.immediate, want.immediate);
  EXPECT_EQ(got.scrolling, want.scrolling);
  EXPECT_EQ(std::vector<PatternNumber>(got.orderedPatterns.begin(), got.orderedPatterns.end()),
            std::vector<PatternNumber>(want.orderedPatterns.begin(), want.orderedPatterns.end()));
}

INSTANTIATE_TEST_SUITE_P(Tails, ScanTest, ::testing::Range<size_t>(0, tailCases().size()),
                         [](const auto& instance) {
                           // gtest accepts only letters, digits and underscores in these names and
                           // wants them unique. Other characters become '_', and the leading index
                           // keeps tails apart that differ only in punctuation: row 3, "abc",
                           // becomes t3_abc.
                           std::string name = "t";
                           name.append(std::to_string(instance.param));
                           name.push_back('_');
                           for (char ch : tailCases()[instance.param].tail) {
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch
                                                                                         : '_');
                           }
                           return name;
                         });

// A refused tail names the option that was refused, as the tail writes it,
// for a message that can say what it should have been.
TEST(ScanCommandLine, ARefusalNamesItsOption) {
  // The reported text runs from the option's '/' up to the next space or '/', so "/sX/a" yields
  // "/sX" while "/p3,0" keeps its comma. Text without a '/' is reported as it stands.
  const struct {
    const char* tail;
    const char* option;
  } cases[] = {
      {" /t55", "/t55"}, {" /p2 /q", "/q"}, {" /p3,0 /i", "/p3,0"}, {" /i /sX/a", "/sX"},
      {" /v /i", "/v"},  {" /a /", "/"},    {"abc", "abc"},
  };
  for (const auto& c : cases) {
    Settings settings;
    std::string_view refused;
    EXPECT_FALSE(scanCommandLine(settings, c.tail, &refused)) << c.tail;
    EXPECT_EQ(refused, c.option) << c.tail;
  }
}

// Numbers past the twelfth are left out of /p and kept aside to be named.
TEST(ScanCommandLine, PatternsPastTheTwelfthAreKeptAside) {
  Settings settings;
  // 13 overflows within its own /p and 14 comes from a later one; both are kept in order, and the
  // scan still succeeds.
  ASSERT_TRUE(scanCommandLine(settings, " /p1,2,3,4,5,6,7,8,9,10,11,12,13 /p14"));
  EXPECT_EQ(settings.orderedPatterns.count, 12);
  EXPECT_EQ(std::vector<PatternNumber>(
                settings.orderedPatterns.ignored.begin(),
                settings.orderedPatterns.ignored.begin() + settings.orderedPatterns.ignoredCount),
            (std::vector<PatternNumber>{13, 14}));
}

TEST(UsageText, FifteenLinesWithTextLinesEndingInCarriageReturn) {
  const std::string_view text = usageText();
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // Must be an ASSERT: with npos, end + 1 wraps to 0 and the loop would start over without end.
    ASSERT_NE(end, std::string_view::npos) << "the last line ends with a line feed too";
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 15u);
  // Indexes count from 0, so these are the second, sixth and fourteenth lines.
  for (size_t i : {1u, 5u, 13u}) EXPECT_TRUE(lines[i].empty()) << i;  // a bare line feed
  for (size_t i = 0; i < lines.size(); ++i) {
    // back() on an empty view is undefined, so bare line feeds are passed over.
    if (!lines[i].empty()) {
      EXPECT_EQ(lines[i].back(), '\r') << i;
    }
  }
}

}  // namespace
