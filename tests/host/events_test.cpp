// The host's side of the event port on its own: the words of a hook's
// command, the JSON of an event, and the record's queue and hook places
// driven directly, as the machine's thread would drive them.
#include "host/events.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "charset/cp866.h"
#include "host/options.h"

namespace {

using Kind = pc::ProgramEvent::Kind;

TEST(HookWords, SplitAsAShellSplitsButNothingIsExpanded) {
  // The raw-string row holds most of the quoting rules: inside double quotes a backslash goes
  // before a quote or another backslash but stays before x, inside single quotes it stays, and
  // quoted parts join the text they touch, so h"i"'j' is the one word hij. Empty quotes still make
  // a word.
  const struct {
    const char* command;
    std::vector<std::string> words;
  } cases[] = {
      {"mosquitto_pub -t hall/bell -l", {"mosquitto_pub", "-t", "hall/bell", "-l"}},
      {"  a\t b\n", {"a", "b"}},
      {"notify-send 'Door bell' \"at $TIME\"", {"notify-send", "Door bell", "at $TIME"}},
      {"x a;b | c && d > e $(f) `g` * ~",
       {"x", "a;b", "|", "c", "&&", "d", ">", "e", "$(f)", "`g`", "*", "~"}},
      {R"(a\ b "c\"d\\e\x" 'f\g' h"i"'j')", {"a b", "c\"d\\e\\x", "f\\g", "hij"}},
      {"a '' \"\"", {"a", "", ""}},
      {"a\\\nb", {"ab"}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto words = host::splitWords(c.command, error);
    ASSERT_TRUE(words) << c.command << ": " << error;
    EXPECT_EQ(*words, c.words) << c.command;
  }
  // An open quote and a command without any word both fail; blanks are no word, unlike the empty
  // quotes above.
  for (const char* bad : {"a 'b", "a \"b", "", "   "}) {
    std::string error;
    EXPECT_FALSE(host::splitWords(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(HookWords, TheOptions) {
  host::HostOptions o;
  // The command is one argument with its quotes still inside, so it is the parser that splits it,
  // here into two words.
  ASSERT_EQ(host::parseHostOptions({"--events=-", "--on-coincidence=/bin/echo 'a b'", "/i"}, o),
            std::nullopt);
  EXPECT_EQ(o.events, "-");
  EXPECT_EQ(o.hook, (std::vector<std::string>{"/bin/echo", "a b"}));
  EXPECT_EQ(o.commandTail, " /i");
  for (const auto& [arg, error] : std::vector<std::pair<std::string, std::string>>{
           {"--on-coincidence=echo 'x", "--on-coincidence=echo 'x: a single quote is not closed"},
           {"--on-coincidence=", "--on-coincidence needs a value: --on-coincidence=..."},
           {"--events", "--events needs a value: --events=..."},
       }) {
    host::HostOptions bad;
    EXPECT_EQ(host::parseHostOptions({arg}, bad), error);
  }
}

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
  // The program's own time is copied as text, while host_time is formatted from at, milliseconds
  // included. The source is picked from the list by the event's input: Mic gives the third entry,
  // tone:440.
  EXPECT_EQ(
      host::eventJson(start, at, {"device", "silence", "tone:440"}),
      R"({"event":"start","time":"16:13  27 May 2000","host_time":"2025-12-24T10:55:01.123Z",)"
      R"("input":"mic","source":"tone:440","patterns":[{"number":7,"remark":"Сирена \"1\""},)"
      R"({"number":9,"remark":""}],"threshold":30,"volume":12})");
}

// A pipe that takes nothing more until the test reads it: the record's writer
// blocks on it as on a stuck reader.
class EventRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(pipe_), 0);
    // Without O_NONBLOCK the loop below would hang in the first write that finds no room, as
    // nobody reads yet; with it that write returns -1 and the loop ends.
    fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    // Records begin with '{', so a filling of x can be told from them and cut off in records().
    const std::string fill(4096, 'x');
    while (write(pipe_[1], fill.data(), fill.size()) > 0) {
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("ev-events-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The reader uses pipe_[0], so it has to end before that is closed; a std::thread destroyed
    // while still joinable would also terminate the process.
    if (reader_.joinable()) reader_.join();
    close(pipe_[0]);
    std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<host::EventRecord> open(host::EventSettings settings) {
    if (!settings.path) settings.path = "/dev/fd/" + std::to_string(pipe_[1]);
    std::string error;
    auto record = host::EventRecord::open(
        settings,
        [this](const std::string& line) {
          std::lock_guard lock(mutex_);
          errors_.push_back(line);
        },
        error);
    EXPECT_TRUE(record) << error;
    // The reader sees the end of the pipe only when every write end is closed, so the test's own
    // must go. The -1 afterwards keeps a second open() in one test, as in HookPlaces, from closing
    // that number again.
    if (pipe_[1] >= 0) close(pipe_[1]);  // the record holds the pipe open on its own
    pipe_[1] = -1;
    return record;
  }

  // Reads the pipe to its end, the filling first.
  void startReading() {
    reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;) received_.append(buffer, n);
    });
  }
  std::vector<std::string> records() {
    // received_ has no lock and may be read only after the join. The reader ends once the record
    // has let go of the pipe, so the tests reset the record first.
    if (reader_.joinable()) reader_.join();
    std::vector<std::string> out;
    std::istringstream in(received_.substr(received_.find_first_not_of('x')));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

  static pc::ProgramEvent coincidence(uint64_t block) {
    pc::ProgramEvent event;
    event.kind = Kind::Coincidence;
    event.pattern = {1, "Bell"};
    event.block = block;
    return event;
  }

  int pipe_[2] = {-1, -1};
  std::filesystem::path dir_;
  std::thread reader_;
  std::string received_;
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

// Real time: the machine never waits, a full queue loses its oldest lines,
// and the exit record counts them.
TEST_F(EventRecordTest, InRealTimeAFullQueueDropsItsOldest) {
  host::EventSettings settings;
  settings.queueLimit = 3;
  auto record = open(settings);
  // Nobody reads yet, so the writer gets no further than one line it has taken; of the ten events
  // the queue is left with blocks 7, 8 and 9.
  for (uint64_t block = 0; block < 10; ++block) record->post(coincidence(block), false);
  startReading();
  record->finish(0, "test");
  record.reset();

  const std::vector<std::string> lines = records();
  // Three coincidences and the exit record at the least; this also keeps written - 3 below from
  // wrapping round.
  ASSERT_GE(lines.size(), 4u);
  const size_t written = lines.size() - 1;  // the coincidences that reached the file
  EXPECT_LE(written, 4u) << "the queue's three and at most one the writer held";
  // 3 written means 7 dropped, 4 written means 6; the closing brace in the search pins the whole
  // number.
  EXPECT_NE(lines.back().find("\"dropped\":" + std::to_string(10 - written) + "}"),
            std::string::npos)
      << lines.back();
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NE(lines[written - 3 + i].find("\"block\":" + std::to_string(7 + i) + ","),
              std::string::npos)
        << "the newest are kept: " << lines[written - 3 + i];
}

// Fast time: the machine waits for room and nothing is lost.
TEST_F(EventRecordTest, InFastTimeTheMachineWaitsForRoom) {
  host::EventSettings settings;
  settings.queueLimit = 3;
  auto record = open(settings);
  std::atomic<bool> posted{false};
  // The posts may block, so they need a thread of their own: this one has to go on and start the
  // reading that lets them through.
  std::thread machine([&] {
    for (uint64_t block = 0; block < 6; ++block) record->post(coincidence(block), true);
    posted = true;
  });
  // Three lines in the queue and one with the writer leave two of the six without room. The sleep
  // only gives a post that fails to wait the time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(posted) << "the sixth event cannot have found room";
  startReading();
  machine.join();
  record->finish(0, "test");
  record.reset();

  const std::vector<std::string> lines = records();
  ASSERT_EQ(lines.size(), 7u);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_NE(lines[i].find("\"block\":" + std::to_string(i) + ","), std::string::npos);
  EXPECT_NE(lines[6].find(R"("status":0,"reason":"test",)"), std::string::npos) << lines[6];
  EXPECT_NE(lines[6].find("\"dropped\":0}"), std::string::npos) << lines[6];
}

// Real time: four hooks at once; the fifth is skipped and the skip reported,
// on standard error and in the record. Fast time: it waits for a place, and
// all five run.
TEST_F(EventRecordTest, HookPlaces) {
  for (const bool fast : {false, true}) {
    const std::filesystem::path ran = dir_ / (fast ? "fast" : "real");
    host::EventSettings settings;
    const std::filesystem::path file = dir_ / (fast ? "fast.jsonl" : "real.jsonl");
    settings.path = file.string();
    // sh takes the word after the script as $0, so each run adds a line to ran. The sleep keeps
    // its place taken while the other events are posted.
    settings.hook = {"/bin/sh", "-c", "echo x >> \"$0\"; sleep 1", ran.string()};
    auto record = open(settings);
    for (uint64_t block = 0; block < 5; ++block) record->post(coincidence(block), fast);
    record->finish(0, "test");
    record.reset();

    std::ifstream in(ran);
    size_t runs = 0;
    for (std::string line; std::getline(in, line);) ++runs;
    std::ifstream events(file);
    std::stringstream all;
    all << events.rdbuf();
    if (fast) {
      EXPECT_EQ(runs, 5u);
      EXPECT_EQ(all.str().find("hook-skipped"), std::string::npos) << all.str();
    } else {
      EXPECT_EQ(runs, 4u);
      // Blocks 0 to 3 take the four places, so block 4 is the one skipped. The list holds nothing
      // else because the real-time pass comes first.
      EXPECT_EQ(errors(), (std::vector<std::string>{
                              "hook skipped for pattern 1 at block 4: 4 hooks are still running"}));
      EXPECT_NE(all.str().find(R"({"event":"hook-skipped","pattern":1,"block":4,"host_time":)"),
                std::string::npos)
          << all.str();
    }
  }
}

}  // namespace
