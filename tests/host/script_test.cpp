/*
 * Checks timed input scripts from text to effect. Parsing turns lines into events that carry a
 * machine tick, a verb and its values; loading does the same from a file and refuses unsuitable
 * ones. The key tables that turn names and characters into BIOS codes are tested on their own.
 * Last, a player is tied to a machine whose clock the test moves by hand, and the keys, pointer
 * events, shots and quit request are checked against the times in the script.
 */
#include "host/script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "host/keys.h"
#include "pc/clock.h"
#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"
#include "pc/video_bios.h"

namespace {

using host::ScriptEvent;
using host::ScriptVerb;

TEST(Script, ParsesEveryVerb) {
  std::vector<ScriptEvent> events;
  const char* text =
      "# a comment line\n"
      "\n"
      "0.5 key Esc\n"
      "1   key f9   # trailing comment\n"
      "1   key a\n"
      "2 type Ab c!\n"
      "3 move 320 350\n"
      "3.25 click 639 479\n"
      "4 shot out/menu.png\n"
      "10 quit\r\n";
  ASSERT_EQ(host::parseScript(text, events), std::nullopt);
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0].verb, ScriptVerb::Key);
  EXPECT_EQ(events[0].tick, pc::kPitInputHz / 2);
  EXPECT_EQ(events[0].keys, std::vector<uint16_t>{0x011B});
  EXPECT_EQ(events[0].line, 3);
  // Names of keys are found in any case, f9 as well as F9. For a single character the case
  // matters: a gives 0x1E61, A gives 0x1E41.
  EXPECT_EQ(events[1].keys, std::vector<uint16_t>{0x4300});
  EXPECT_EQ(events[2].keys, std::vector<uint16_t>{0x1E61});
  EXPECT_EQ(events[3].verb, ScriptVerb::Type);
  // The blank inside the text is typed too, as 0x3920.
  EXPECT_EQ(events[3].keys, (std::vector<uint16_t>{0x1E41, 0x3062, 0x3920, 0x2E63, 0x0221}));
  EXPECT_EQ(events[4].verb, ScriptVerb::Move);
  EXPECT_EQ(events[4].x, 320);
  EXPECT_EQ(events[4].y, 350);
  EXPECT_EQ(events[5].verb, ScriptVerb::Click);
  // 3.25 * 1193182 is 3877841.5, which goes up to 3877842; cutting off the fraction would give one
  // tick less.
  EXPECT_EQ(events[5].tick, 3877842u);  // 3.25 s, rounded to the nearest tick
  EXPECT_EQ(events[6].file, "out/menu.png");
  // The last line ends in CR LF, and the CR must not become part of the verb.
  EXPECT_EQ(events[7].verb, ScriptVerb::Quit);
  EXPECT_EQ(events[7].tick, 10 * pc::kPitInputHz);
}

TEST(Script, ErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"x key Esc", "line 1: 'x' is not a time in seconds"},
      {"-1 quit", "line 1: '-1' is not a time in seconds"},
      {"1 jump", "line 1: unknown verb 'jump'"},
      {"1", "line 1: a verb is missing"},
      {"\n\n1 key Escape", "line 3: unknown key 'Escape'"},
      {"1 key", "line 1: key needs a key name"},
      {"1 key a b", "line 1: unexpected 'b' at the end"},
      {"1 type", "line 1: type needs a text"},
      {"1 type caf\xC3\xA9", "line 1: '\xC3' cannot be typed"},
      {"1 move 10", "line 1: move needs X and Y"},
      {"1 click 640 0", "line 1: click 640 0: X must be 0..639 and Y 0..479"},
      {"1 move 0 -4", "line 1: move 0 -4:"},
      {"1 shot", "line 1: shot needs a file name"},
      {"2 quit\n1 quit", "line 2: time 1 is earlier than the line before"},
      {"1 quit now", "line 1: unexpected 'now'"},
  };
  // Equal times are allowed, as the parsing test has two events at 1 s; only a step back is an
  // error. A character outside ASCII is reported by its first byte alone, 0xC3 for the é.
  for (const auto& c : cases) {
    std::vector<ScriptEvent> events;
    const auto error = host::parseScript(c.text, events);
    ASSERT_TRUE(error) << c.text;
    // Only the start of the message is compared, so a case may leave out its end, as the one for
    // "move 0 -4" does.
    EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
  }
}

TEST(Script, MissingFileIsNamed) {
  std::vector<ScriptEvent> events;
  const auto error = host::loadScript("/nonexistent/script.txt", events);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("/nonexistent/script.txt"), std::string::npos);
}

// Only a regular file of at most 1 MiB is a script: a folder, a device that
// never ends, a FIFO (which must not hold the start) and a larger file are
// refused with a line that names them.
TEST(Script, OnlyARegularFileOfAtMostOneMebibyte) {
  // An array and not a literal, since mkdtemp writes the folder's final name into it.
  char pattern[] = "/tmp/ev_script_XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string comments = "# " + std::string(1022, '.') + "\n";  // 1 KiB a line
  // Fills a file to an exact size with comment text only, so that size alone decides whether it is
  // accepted. A line has 2 + 1022 + 1 = 1025 bytes; 1 MiB is then 1023 lines and a single '#'.
  auto fileOf = [&](const char* name, size_t bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    for (size_t i = 0; i < bytes / comments.size(); ++i) out << comments;
    out << std::string(bytes % comments.size(), '#');
    return (dir / name).string();
  };
  const std::string exact = fileOf("exact.txt", host::kMaxScriptBytes);
  const std::string larger = fileOf("larger.txt", host::kMaxScriptBytes + 1);
  const struct {
    std::string path;
    bool accepted;
  } cases[] = {
      {dir.string(), false}, {"/dev/zero", false}, {fifo, false}, {larger, false}, {exact, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Loads on a thread of its own, because opening a FIFO for reading blocks until a writer
    // comes, and that would hang the test instead of failing it.
    auto loading = std::async(std::launch::async, [&] {
      std::vector<ScriptEvent> events;
      return host::loadScript(c.path, events);
    });
    // Past the time limit the failure is recorded first. Then the FIFO is opened for writing,
    // which frees a reader blocked in open; otherwise the get below would wait for ever.
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the script is still being opened";
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked open go on
    }
    const std::optional<std::string> error = loading.get();
    EXPECT_EQ(!error, c.accepted) << error.value_or("");
    if (error) {
      EXPECT_NE(error->find(c.path), std::string::npos) << *error;
    }
  }
  std::filesystem::remove_all(dir);
}

// A code has the key's scan code in the high byte and the character in the low one: Z is 0x2C and
// 0x5A. Keys without a character, such as F1, have a zero there.
TEST(Keys, UsKeyboardCodes) {
  const struct {
    const char* name;
    uint16_t code;
  } cases[] = {{"Enter", 0x1C0D}, {"backspace", 0x0E08}, {"Tab", 0x0F09},   {"PgDn", 0x5100},
               {"F1", 0x3B00},    {"F12", 0x8600},       {"Space", 0x3920}, {"Z", 0x2C5A},
               {"<", 0x333C},     {"0", 0x0B30},         {"p", 0x1970},     {"~", 0x297E}};
  for (const auto& c : cases) EXPECT_EQ(host::keyCodeForName(c.name), c.code) << c.name;
  // Ctrl keeps the scan code of the C key, 0x2E, and turns the letter into control code 3.
  EXPECT_EQ(host::keyCodeForControl('c'), 0x2E03);
  EXPECT_FALSE(host::keyCodeForName("F13"));
  EXPECT_FALSE(host::keyCodeForChar('\x01'));
}

// The player delivers at machine times: keys through the keyboard
// interrupt, the pointer through the mouse driver, shots at their moment.
TEST(ScriptPlayer, EventsArriveAtTheirTimes) {
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Manual;
  pc::HostInterfaces interfaces;
  pc::Machine m(config, interfaces);
  std::vector<ScriptEvent> events;
  ASSERT_EQ(
      host::parseScript("1 key Esc\n2 type ab\n3 click 10 20\n4 shot a.png\n5 quit\n", events),
      std::nullopt);
  std::vector<std::pair<std::string, uint64_t>> shots;
  // Each shot is noted with the machine time at which it is asked for. The returned text stands
  // for a failed write, which must turn up among the player's errors.
  host::ScriptPlayer player(m, events, [&](const std::string& file) -> std::optional<std::string> {
    shots.emplace_back(file, m.clock().now());
    return "disk full";
  });
  m.video().setMode(0x12);  // the pointer in pixels
  uint16_t buttons;
  m.mouse().reset(buttons);
  std::vector<uint16_t> mouseEvents;
  // The mask asks for three kinds of event, which arrive as 1 for a move, 2 for the left button's
  // press and 4 for its release.
  m.mouse().setEventHandler(
      0x07, [&](uint16_t e, uint16_t, uint16_t, uint16_t) { mouseEvents.push_back(e); });

  // Moves the machine's clock to the given second, then gives the machine a point at which waiting
  // interrupts can be taken.
  auto runUntil = [&](double seconds) {
    m.clock().advanceTo(uint64_t(seconds * pc::kPitInputHz));
    m.interruptPoint();
  };
  // Looks first and reads only when a key is there, so each call takes at most one key out of the
  // buffer.
  auto takeKey = [&]() -> std::optional<uint16_t> {
    auto key = m.keyboard().keyWaiting();
    if (key) m.keyboard().readKey();
    return key;
  };
  runUntil(0.99);
  // Just before its time the key must not be there yet.
  EXPECT_FALSE(takeKey());
  runUntil(1.0);
  EXPECT_EQ(takeKey(), 0x011B);
  runUntil(2.0);
  EXPECT_EQ(takeKey(), 0x1E61);
  EXPECT_FALSE(takeKey());  // the second character follows a little later
  runUntil(2.0 + host::kTypeIntervalMs / 1000.0);
  EXPECT_EQ(takeKey(), 0x3062);
  runUntil(3.0);
  EXPECT_EQ(m.mouse().x(), 10);
  EXPECT_EQ(m.mouse().y(), 20);
  // A click first moves the pointer and then presses, both at 3 s; the release follows only after
  // the hold time.
  EXPECT_EQ(mouseEvents, (std::vector<uint16_t>{1, 2}));
  runUntil(3.0 + host::kClickHoldMs / 1000.0);
  EXPECT_EQ(mouseEvents, (std::vector<uint16_t>{1, 2, 4}));
  EXPECT_FALSE(m.quitRequested());
  runUntil(5.0);
  ASSERT_EQ(shots.size(), 1u);
  // The clock went from shortly after 3 s to 5 s in one call, yet the shot must see 4 s: events
  // run at their own time, not at the end of the step.
  EXPECT_EQ(shots[0], std::make_pair(std::string("a.png"), 4 * pc::kPitInputHz));
  EXPECT_EQ(player.errors(), std::vector<std::string>{"disk full"});
  // The failed shot before it does not keep the quit event from being delivered.
  EXPECT_TRUE(m.quitRequested());
  EXPECT_TRUE(player.finished());
}

}  // namespace
