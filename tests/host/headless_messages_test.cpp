// What a headless run says on standard error, taken from the program's
// events, and the events passed on unchanged.
#include "host/headless_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = pc::ProgramEvent::Kind;

struct Collect : pc::EventSink {
  void post(const pc::ProgramEvent& event, bool mayWait) override {
    kinds.push_back(event.kind);
    waits.push_back(mayWait);
  }
  std::vector<Kind> kinds;
  std::vector<bool> waits;
};

pc::ProgramEvent event(Kind kind, const char* reason = "", uint8_t pattern = 0) {
  pc::ProgramEvent e;
  e.kind = kind;
  e.reason = reason;
  e.pattern.number = pattern;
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
      {event(Kind::Exit, "file-error"),
       "echovane: file error: a write failed (disk full or write-protected); the program stops\n"},
      {event(Kind::Exit, "missing-pattern"),
       "echovane: the program refused its options: no pattern to compare (a pattern that /p "
       "names, or every pattern, is missing)\n"},
      {event(Kind::Exit, "usage"),
       "echovane: the program refused its options '/p2 /q' (the valid ones are on standard "
       "output)\n"},
      {event(Kind::Exit, "quit"), ""},
      {event(Kind::Exit, "auto-exit"), ""},
      {event(Kind::Start), ""},
      {event(Kind::Coincidence, "", 3), ""},
      {event(Kind::Finish), ""},
  };
  for (const auto& c : cases) {
    host::ErrorOutput errors;
    Collect next;
    host::HeadlessMessages messages(errors, " /p2 /q", &next);
    messages.post(c.event, true);
    EXPECT_EQ(errors.lines(), c.line) << c.event.reason;
    ASSERT_EQ(next.kinds.size(), 1u);
    EXPECT_EQ(next.kinds[0], c.event.kind);
    EXPECT_TRUE(next.waits[0]);
  }
}

// The coincidences of every run are counted, whatever the pattern.
TEST(HeadlessMessages, CountsTheCoincidencesOfEveryRun) {
  host::ErrorOutput errors;
  host::HeadlessMessages messages(errors, "", nullptr);
  for (const Kind kind : {Kind::Start, Kind::Coincidence, Kind::Coincidence, Kind::Finish,
                          Kind::Start, Kind::Coincidence, Kind::Refused})
    messages.post(event(kind, "", 1), false);
  EXPECT_EQ(messages.coincidences(), 3u);
}

}  // namespace
