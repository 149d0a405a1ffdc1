// The JSON of each record, built from the event alone.
#include "host/event_json.h"

#include <gtest/gtest.h>

#include <chrono>

#include "charset/cp866.h"

namespace {

using Kind = pc::ProgramEvent::Kind;

TEST(EventJson, TextsAreUtf8AndEscaped) {
  EXPECT_EQ(host::jsonString("a\"b\\c\n\x01\x7F"), "\"a\\\"b\\\\c\\n\\u0001\\u007f\"");
  // Code page 866: "Ёж" and the pseudographics' double line.
  EXPECT_EQ(utf8FromCp866("\xF0\xA6\xCD"), "Ёж═");
  pc::ProgramEvent start;
  start.kind = Kind::Start;
  start.time = "16:13  27 May 2000";
  start.input = pc::CardInput::Mic;
  start.patterns = {{7, "\x91\xA8\xE0\xA5\xAD\xA0 \"1\""}, {9, ""}};
  start.threshold = 30;
  start.volume = 12;
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1766573701123));
  EXPECT_EQ(host::eventJson(start, at, {"device", "silence", "tone:440"}),
            R"({"event":"start","time":"16:13 27 May 2000","host_time":"2025-12-24T10:55:01.123Z",)"
            R"("input":"mic","source":"tone:440","patterns":[{"number":7,"remark":"Сирена \"1\""},)"
            R"({"number":9,"remark":""}],"threshold":30,"volume":12})");
}

// The listing's clock keeps its columns with blanks; a record's and a hook's
// time is for a script to read, one blank between its words.
TEST(EventJson, TheTimeHasNoLeadingOrDoubledBlanks) {
  const struct {
    const char* listing;
    const char* record;
  } cases[] = {
      {"16:13  27 May 2000", "16:13 27 May 2000"},
      {" 9:05   5 Jan 2027", "9:05 5 Jan 2027"},
      {"23:59  31 Dec 1999 ", "23:59 31 Dec 1999"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host::clockText(c.listing), c.record) << c.listing;
}

// The exit record: the program's reason with what the host adds, its own
// members and a window run's picture counts after the reason, the message of
// a host error or the signal of a forced end in their place.
TEST(EventJson, TheExitRecord) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1766573701123));
  pc::ProgramEvent exit;
  exit.kind = Kind::Exit;
  const struct {
    const char* reason;
    uint8_t pattern;
    host::ExitFacts facts;
    const char* json;
  } cases[] = {
      {"auto-exit",
       0,
       {7, ",\"scores_dropped\":0", "", "", 3, {}},
       R"({"event":"exit","status":7,"reason":"auto-exit","scores_dropped":0,"host_time":"2025-12-24T10:55:01.123Z","dropped":3})"},
      {"host-error",
       0,
       {2, "", "--scale=0: \"bad\"", "", 0, {}},
       R"({"event":"exit","status":2,"reason":"host-error","message":"--scale=0: \"bad\"","host_time":"2025-12-24T10:55:01.123Z","dropped":0})"},
      {"forced",
       0,
       {143, "", "", "SIGTERM", 0, {}},
       R"({"event":"exit","status":143,"reason":"forced","signal":"SIGTERM","host_time":"2025-12-24T10:55:01.123Z","dropped":0})"},
      // The refused pattern and its count, so that a script need not search the record.
      {"refused",
       4,
       {0, ",\"summary\":[]", "", "", 0, {}},
       R"({"event":"exit","status":0,"reason":"refused","pattern":4,"zero_bits":18431,"summary":[],"host_time":"2025-12-24T10:55:01.123Z","dropped":0})"},
      {"missing-pattern",
       77,
       {0, "", "", "", 0, {}},
       R"({"event":"exit","status":0,"reason":"missing-pattern","pattern":77,"host_time":"2025-12-24T10:55:01.123Z","dropped":0})"},
      // A window run: its pictures, drawn and shown.
      {"return",
       0,
       {0, "", "", "", 0, host::FrameCounts{240, 238}},
       R"({"event":"exit","status":0,"reason":"return","frames_drawn":240,"frames_shown":238,"host_time":"2025-12-24T10:55:01.123Z","dropped":0})"},
  };
  for (const auto& c : cases) {
    exit.reason = c.reason;
    exit.pattern.number = c.pattern;
    exit.zeroBits = c.pattern == 4 ? 18431 : 0;
    EXPECT_EQ(host::eventJson(exit, at, {}, c.facts), c.json);
  }
}

}  // namespace
