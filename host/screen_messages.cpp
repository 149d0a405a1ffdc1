/*
 * Recognises the program's messages by comparing each piece of text it writes with known wordings,
 * and adds up the counts it shows in fixed screen positions. A recognised message ends the
 * handling of that piece; otherwise the position decides whether it is a count. The sum is atomic,
 * so another thread can read it while the screen is being written.
 */
#include "host/screen_messages.h"

#include <algorithm>

#include "host/joined.h"

namespace host {

namespace {

// The program's own texts, as its screens show them.
constexpr std::string_view kRefusal = "Sorry, but Your Pattern-";  // "NNN is not acceptable."
constexpr std::string_view kNotAcceptable = " is not acceptable.";
constexpr std::string_view kFileError = "*** File I/O Error - Disk full or Write-Protected ! ***";
constexpr std::string_view kNoOrderedPattern = "The ordered Patterns file(s) do not exist.";
constexpr std::string_view kUsage = "Valid command line options are:";

// The compare screen counts each compared pattern's coincidences in a field
// of four digits: patterns 1..6 of the run at rows 1..6, column 36, patterns
// 7..12 at the same rows, column 74.
constexpr uint8_t kCountFirstRow = 1, kCountRows = 6;
constexpr uint8_t kCountColumns[2] = {36, 74};
constexpr uint16_t kCountWidth = 4;

// Accepts leading blanks followed by digits to the end: "  12" passes, while "12  " and an
// all-blank field do not.
bool isCount(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  return first != std::string_view::npos &&
         std::all_of(text.begin() + first, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void ScreenMessages::written(uint8_t row, uint8_t column, const uint8_t* text, uint16_t length) {
  const std::string_view s(reinterpret_cast<const char*>(text), length);
  // The size check leaves exactly three characters between the two fixed texts, so the substr
  // below takes the whole number.
  if (s.starts_with(kRefusal) && s.size() == kRefusal.size() + 3 + kNotAcceptable.size() &&
      s.ends_with(kNotAcceptable)) {
    std::string number(s.substr(kRefusal.size(), 3));
    // Drops leading zeros but keeps the last character: "007" becomes "7" and "000" becomes "0".
    number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
    errors_.line(
        joined("pattern ", number,
               " refused: not acceptable; record a new one, louder, or leave it out of /p"));
    return;
  }
  if (s == kFileError) {
    errors_.line("file error: a write failed (disk full or write-protected); the program stops");
    return;
  }
  if (s == kNoOrderedPattern) {
    errors_.line(
        "the program refused its options: no pattern to compare (a pattern that /p names, or every "
        "pattern, is missing)");
    return;
  }
  if (row >= kCountFirstRow && row < kCountFirstRow + kCountRows && length >= kCountWidth &&
      isCount(s)) {
    // Fields are numbered down the left column, then the right: row 3 at column 74 is 1 * 6 + 2 =
    // 8, the ninth pattern's.
    for (size_t c = 0; c < 2; ++c)
      if (column == kCountColumns[c]) countShown(c * kCountRows + (row - kCountFirstRow), s);
  }
}

// Adds only the difference from the value last shown in the same field, since a count is rewritten
// as it grows: 12 followed by 15 adds 3, and 15 shown again adds nothing.
void ScreenMessages::countShown(size_t field, std::string_view digits) {
  uint32_t value = 0;
  for (char c : digits)
    if (c != ' ') value = value * 10 + static_cast<uint32_t>(c - '0');
  // A new run's screen shows its counts from 0 again; only growth is new.
  if (value > shownCounts_[field])
    coincidences_.fetch_add(value - shownCounts_[field], std::memory_order_relaxed);
  // Stored even when the value fell, so that the next growth is measured from the new run's count.
  shownCounts_[field] = value;
}

std::string refusedOptionsLine(std::string_view screenUtf8, std::string_view commandTail) {
  // The usage heading may stand anywhere on the screen; without it the options were not refused.
  if (screenUtf8.find(kUsage) == std::string_view::npos) return "";
  // Leaves out the blanks before the first option; a tail of blanks alone is quoted as empty.
  const auto first = commandTail.find_first_not_of(' ');
  return joined("the program refused its options '",
                first == std::string_view::npos ? std::string_view{} : commandTail.substr(first),
                "' (the valid ones are on standard output)");
}

}  // namespace host
