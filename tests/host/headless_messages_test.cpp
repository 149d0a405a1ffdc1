// What a headless run says on standard error, taken from the program's
// events, and the events passed on unchanged.
#include "host/headless_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = pc::ProgramEvent::Kind;

// Stands behind HeadlessMessages and keeps what is passed on; kinds and waits grow together, so
// one index stands for one event.
struct Collect : pc::EventSink {
  void post(const pc::ProgramEvent& event, bool mayWait) override {
    kinds.push_back(event.kind);
    waits.push_back(mayWait);
  }
  std::vector<Kind> kinds;
  std::vector<bool> waits;
};

// Pattern 0 stands for none: with missing-pattern it gives the line about empty slots, while 77 is
// named in its line.
pc::ProgramEvent event(Kind kind, const char* reason = "", uint8_t pattern = 0) {
  pc::ProgramEvent e;
  e.kind = kind;
  e.reason = reason;
  e.pattern.number = pattern;
  return e;
}

// The option holds the refused text as it stood; the leading space of " p2" is left out of the
// line that quotes it.
pc::ProgramEvent usage(const char* option) {
  pc::ProgramEvent e = event(Kind::Exit, "usage");
  e.option = option;
  return e;
}

// With both fields set the line names the file and the reason; a file-error without them falls
// back to the general words about a failed write.
pc::ProgramEvent failing(const char* file, const char* reason) {
  pc::ProgramEvent e = event(Kind::Exit, "file-error");
  e.failedFile = file;
  e.failedReason = reason;
  return e;
}

// Start and Exit carry the list in the same field, and its length changes the wording: 13 alone
// "is ignored", 13 and 20 "are ignored".
pc::ProgramEvent ignoring(Kind kind, std::vector<uint8_t> numbers) {
  pc::ProgramEvent e = event(kind);
  e.ignored = std::move(numbers);
  return e;
}

// One line for each fact a person at the screen would have read, none for
// the rest; the ways out that the screen says nothing special about stay
// silent.
TEST(HeadlessMessages, EachFactTheScreenWouldShowIsOneLine) {
  const struct {
    pc::ProgramEvent event;
    const char* line;  // "" for none
  } cases[] = {
      {event(Kind::Refused, "not acceptable", 12),
       "echovane: pattern 12 refused: not acceptable; record a new one, louder, or leave it out "
       "of /p\n"},
      {failing("/srv/hall/listing.lst", "No space left on device"),
       "echovane: file error: /srv/hall/listing.lst: No space left on device; the program "
       "stops\n"},
      {event(Kind::Exit, "file-error"),
       "echovane: file error: a write failed (disk full or write-protected); the program stops\n"},
      {event(Kind::Exit, "missing-pattern"),
       "echovane: the program refused its options: no pattern to compare (every slot is "
       "empty)\n"},
      {event(Kind::Exit, "missing-pattern", 77),
       "echovane: the program refused its options: pattern 77, which /p names, is missing (no "
       "valid file in its slot)\n"},
      // A refused option is named with what it should have been.
      {usage("/t99"),
       "echovane: the program refused its option '/t99': the threshold /tXX is 0..54 (the valid "
       "options are on standard output)\n"},
      {usage("/v32"),
       "echovane: the program refused its option '/v32': the volume /vXX is 0..31 (the valid "
       "options are on standard output)\n"},
      {usage("/sX"),
       "echovane: the program refused its option '/sX': the signal source is /sL, /sC or /sM "
       "(the valid options are on standard output)\n"},
      {usage("/p2,0"),
       "echovane: the program refused its option '/p2,0': pattern numbers in /p are 1..255 (the "
       "valid options are on standard output)\n"},
      {usage("/q"),
       "echovane: the program refused its option '/q': there is no such option (the valid "
       "options are on standard output)\n"},
      {usage("/"),
       "echovane: the program refused its option '/': a '/' without its letter (the valid "
       "options are on standard output)\n"},
      {usage(" p2"),
       "echovane: the program refused its option 'p2': options start with '/' (the valid "
       "options are on standard output)\n"},
      {ignoring(Kind::Start, {13}),
       "echovane: /p lists more than 12 patterns: pattern 13 is ignored, as a run compares 12 at "
       "most\n"},
      {ignoring(Kind::Exit, {13, 20}),
       "echovane: /p lists more than 12 patterns: patterns 13, 20 are ignored, as a run compares "
       "12 at most\n"},
      {event(Kind::Exit, "quit"), ""},
      {event(Kind::Exit, "auto-exit"), ""},
      {event(Kind::Start), ""},
      {event(Kind::Coincidence, "", 3), ""},
      {event(Kind::Finish), ""},
  };
  for (const auto& c : cases) {
    // New for each case, so errors and next hold what this one event brought and nothing from the
    // row before.
    host::ErrorOutput errors;
    Collect next;
    host::HeadlessMessages messages(errors, &next);
    messages.post(c.event, true);
    // The whole text is compared, newline included, so a second line, or any line for a silent
    // event, would fail.
    EXPECT_EQ(errors.lines(), c.line) << c.event.reason;
    // The event goes on even when no line is said for it, once and with its mayWait kept; the
    // ASSERT guards the indexing below.
    ASSERT_EQ(next.kinds.size(), 1u);
    EXPECT_EQ(next.kinds[0], c.event.kind);
    EXPECT_TRUE(next.waits[0]);
  }
}

// The coincidences of every run are counted, whatever the pattern.
TEST(HeadlessMessages, CountsTheCoincidencesOfEveryRun) {
  host::ErrorOutput errors;
  // No sink stands behind here: a null next is allowed, and the events are still counted.
  host::HeadlessMessages messages(errors, nullptr);
  // Two coincidences before the Finish and one after the second Start make 3: a new Start does not
  // reset the count, and Refused adds nothing though it carries the same pattern.
  for (const Kind kind : {Kind::Start, Kind::Coincidence, Kind::Coincidence, Kind::Finish,
                          Kind::Start, Kind::Coincidence, Kind::Refused})
    messages.post(event(kind, "", 1), false);
  EXPECT_EQ(messages.coincidences(), 3u);
}

// The numbers /p left out are named once, whichever events carry them.
TEST(HeadlessMessages, IgnoredPatternsAreNamedOnce) {
  host::ErrorOutput errors;
  host::HeadlessMessages messages(errors, nullptr);
  messages.post(ignoring(Kind::Start, {13}), false);
  messages.post(ignoring(Kind::Refused, {13}), false);
  messages.post(ignoring(Kind::Exit, {13}), false);
  const std::string said = errors.lines();
  // The first and the last place of the phrase differ as soon as it is said twice.
  EXPECT_EQ(said.find("/p lists"), said.rfind("/p lists")) << said;
}

}  // namespace
