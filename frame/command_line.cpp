#include "frame/command_line.h"

#include <cstddef>
#include <cstdint>

#include "engine/score.h"

namespace {

constexpr std::string_view kOptionLetters = "svtagipc";

// The tail as DOS hands it over: the carriage return that follows the last
// character is read like any other character, and nothing is read past it.
class Tail {
 public:
  explicit Tail(std::string_view text) : text_(text) {}
  char at(size_t i) const { return i < text_.size() ? text_[i] : '\r'; }
  size_t size() const { return text_.size(); }

 private:
  std::string_view text_;
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// One or two digits right after the option letter; a third is left alone.
// Answers false when there is no digit or the value is above `max`.
bool readSmallNumber(const Tail& tail, size_t& i, uint8_t max, uint8_t& value) {
  if (!isDigit(tail.at(i))) return false;
  unsigned n = static_cast<unsigned>(tail.at(i) - '0');
  ++i;
  if (isDigit(tail.at(i))) {
    n = 10 * n + static_cast<unsigned>(tail.at(i) - '0');
    ++i;
  }
  if (n > max) return false;
  value = static_cast<uint8_t>(n);
  return true;
}

// The /p list: numbers of one to three digits, each followed by exactly one
// separator. A slot number lives in 8 bits, so 0 and anything above 255 are
// refused rather than wrapped onto another slot.
bool readPatternList(const Tail& tail, size_t& i, OrderedPatterns& list) {
  while (isDigit(tail.at(i))) {
    unsigned n = 0;
    for (int digits = 0; digits < 3 && isDigit(tail.at(i)); ++digits, ++i) {
      n = 10 * n + static_cast<unsigned>(tail.at(i) - '0');
    }
    if (n == 0 || n > 255) return false;
    if (list.count < kMaxOrderedPatterns)
      list.numbers[list.count++] = static_cast<PatternNumber>(n);
    else if (list.ignoredCount < list.ignored.size())
      list.ignored[list.ignoredCount++] = static_cast<PatternNumber>(n);
    if (i >= tail.size()) break;  // the separator would be the carriage return
    ++i;
  }
  return true;
}

// The option that starts at `at` as written: up to the next blank or '/'.
std::string_view optionAt(std::string_view text, size_t at) {
  const size_t end = text.find_first_of(" /", at + 1);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

bool scan(Settings& settings, std::string_view text, size_t& at);

}  // namespace

bool scanCommandLine(Settings& settings, std::string_view text, std::string_view* refused) {
  size_t at = 0;
  if (scan(settings, text, at)) return true;
  if (refused) *refused = at < text.size() ? optionAt(text, at) : text;
  return false;
}

namespace {

// `at` is left at the refused option's '/', or past the tail when it has none.
bool scan(Settings& settings, std::string_view text, size_t& at) {
  const Tail tail(text);
  at = text.size();
  if (tail.size() <= 1) return true;
  if (text.find('/') == std::string_view::npos) return false;

  size_t i = 0;
  for (;;) {
    while (i < tail.size() && tail.at(i) != '/') ++i;
    if (i >= tail.size()) return true;
    at = i;
    const char letter = static_cast<char>(tail.at(i + 1) | 0x20);
    if (kOptionLetters.find(letter) == std::string_view::npos) return false;
    // The search goes on right after the letter: an argument holds no '/',
    // but the separator passed over after a /p number may be one.
    size_t argument = i + 2;
    i += 2;
    switch (letter) {
      case 'a':
        settings.autoExit = 1;
        break;
      case 'c':
        settings.checkFiles = 1;
        break;
      case 'g':
        settings.scrolling = 0;
        break;
      case 'i':
        settings.immediate = 1;
        break;
      case 's':
        switch (tail.at(argument)) {
          case 'L':
          case 'l':
            settings.source = SignalSource::LineIn;
            break;
          case 'C':
          case 'c':
            settings.source = SignalSource::CD;
            break;
          case 'M':
          case 'm':
            settings.source = SignalSource::Mic;
            break;
          default:
            return false;
        }
        break;
      case 'v':
        if (!readSmallNumber(tail, argument, kMaxVolume, settings.volume)) return false;
        break;
      case 't':
        if (!readSmallNumber(tail, argument, kMaxScore, settings.threshold)) return false;
        break;
      case 'p':
        if (!readPatternList(tail, argument, settings.orderedPatterns)) return false;
        break;
    }
  }
}

}  // namespace

std::string_view usageText() {
  static constexpr std::string_view kText =
      "Valid command line options are:\r\n"
      "\n"
      "  /sL     - signal source: Line-In\r\n"
      "  /sC     - signal source: CD\r\n"
      "  /sM     - signal source: Microphone\r\n"
      "\n"
      "  /vXX    - input signal volume  XX=[0..31]\r\n"
      "  /tXX    - comparison threshold XX=[0..54]\r\n"
      "  /pX,X,. - numbers of patterns   X=[1.255]\r\n"
      "  /i      - comparison immediately\r\n"
      "  /c      - recording check files\r\n"
      "  /a      - auto-exit mode\r\n"
      "  /g      - without scrolling the diagrams\r\n"
      "\n"
      "Default options are:  /sL  /v22  /t31  /p1,2,3,4,5,6,7,8,9,10,11,12\r\n";
  return kText;
}
