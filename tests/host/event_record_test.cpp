// The record of events on its own: its queue and hook places driven
// directly, as the machine's thread would drive them.
#include "host/event_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "host/output_file.h"

namespace {

using Kind = pc::ProgramEvent::Kind;

std::string joinedMatch(const std::smatch& m) {
  return m[1].str() + " " + m[2].str() + " " + m[3].str();
}

// A pipe that takes nothing more until the test reads it: the record's writer
// blocks on it as on a stuck reader.
class EventRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(pipe_), 0);
    fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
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
  for (uint64_t block = 0; block < 10; ++block) record->post(coincidence(block), false);
  startReading();
  record->finish(0, "test");
  record.reset();

  const std::vector<std::string> lines = records();
  ASSERT_GE(lines.size(), 4u);
  const size_t written = lines.size() - 1;  // the coincidences that reached the file
  EXPECT_LE(written, 4u) << "the queue's three and at most one the writer held";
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
  std::thread machine([&] {
    for (uint64_t block = 0; block < 6; ++block) record->post(coincidence(block), true);
    posted = true;
  });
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

// A file that takes only part of a line (a full disk; here a file size
// limit) keeps no part of it: the line is cut back and counted as dropped,
// and the next line, once there is room again, starts clean.
TEST_F(EventRecordTest, AFullFileKeepsWholeLinesAndCountsTheLost) {
  const std::string file = (dir_ / "events.jsonl").string();
  host::EventSettings settings;
  settings.path = file;
  auto record = open(settings);
  auto size = [&] { return std::filesystem::file_size(file); };
  auto waitFor = [](auto done) {
    for (int i = 0; i < 500 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  record->post(coincidence(0), false);
  ASSERT_TRUE(waitFor([&] { return size() > 0; }));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
  rlimit full = old;
  full.rlim_cur = size() + 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  record->post(coincidence(1), false);
  const bool failed = waitFor([&] { return !errors().empty(); });
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  ASSERT_TRUE(failed) << "the second line met the limit";
  record->post(coincidence(2), false);
  record->finish(0, "test");
  record.reset();

  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("\"block\":0,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"block\":2,"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].rfind("{\"event\":\"coincidence\"", 0), 0u) << lines[1];
  EXPECT_NE(lines[2].find("\"dropped\":1}"), std::string::npos) << lines[2];
  EXPECT_EQ(errors().size(), 1u) << "one line for the failure";
}

// A FIFO nobody reads is refused at once, with one line, rather than waited
// for without end; with its reader there, the lines go to it.
TEST_F(EventRecordTest, AFifoWithoutAReaderIsRefusedAtOnce) {
  const std::string fifo = (dir_ / "events.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  host::EventSettings settings;
  settings.path = fifo;
  std::string error;
  std::unique_ptr<host::EventRecord> record;
  std::atomic<bool> opened{false};
  std::thread opener([&] {
    record = host::EventRecord::open(
        settings, [](const std::string&) {}, error);
    opened = true;
  });
  for (int i = 0; i < 200 && !opened; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool atOnce = opened;
  // A reader for a moment lets a waiting open go.
  if (!atOnce) close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  opener.join();
  ASSERT_TRUE(atOnce) << "the open waited for a reader";
  EXPECT_FALSE(record);
  EXPECT_EQ(error, "--events=" + fifo + ": a FIFO with no reader; start its reader first");

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  record = host::EventRecord::open(
      settings, [](const std::string&) {}, error);
  ASSERT_TRUE(record) << error;
  fcntl(reader, F_SETFL, 0);
  record->post(coincidence(4), true);
  record->finish(0, "test");
  record.reset();
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(reader);
  EXPECT_NE(got.find("\"block\":4,"), std::string::npos) << got;
  EXPECT_NE(got.find("\"reason\":\"test\""), std::string::npos) << got;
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
      EXPECT_EQ(errors(), (std::vector<std::string>{
                              "hook skipped for pattern 1 at block 4: 4 hooks are still running"}));
      EXPECT_NE(all.str().find(
                    R"({"event":"hook-skipped","pattern":1,"block":4,"input_seconds":0.000000,)"
                    R"("reason":"hooks-running","running":4,"host_time":)"),
                std::string::npos)
          << all.str();
    }
  }
}

// A flood of skips is not a flood of lines: the first is said, the rest of
// the minute are counted, and the count is said at the end; each skip still
// has its record.
TEST_F(EventRecordTest, SkippedHooksAreOneLineAMinuteWithACount) {
  host::EventSettings settings;
  const std::filesystem::path file = dir_ / "events.jsonl";
  settings.path = file.string();
  settings.hook = {"/bin/sleep", "1"};
  auto record = open(settings);
  for (uint64_t block = 0; block < 40; ++block) record->post(coincidence(block), false);
  record->finish(0, "test");
  record.reset();
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          "hook skipped for pattern 1 at block 4: 4 hooks are still running",
                          "35 more hooks skipped since the last such line: 4 hooks were still "
                          "running"}));
  std::ifstream events(file);
  size_t skipped = 0;
  for (std::string line; std::getline(events, line);)
    skipped += line.find(R"("event":"hook-skipped")") != std::string::npos;
  EXPECT_EQ(skipped, 36u);
}

// --hook-gap: a pattern's hook runs at most once in the gap, counted on the
// input from the last hook that ran; each pattern has its own, a new run
// starts afresh, and every coincidence stays in the record.
TEST_F(EventRecordTest, TheHookGapSkipsWithinTheGap) {
  struct Hit {
    uint8_t pattern;  // 0: a new run starts
    double seconds;
  };
  const struct {
    const char* name;
    double gap;
    std::vector<Hit> hits;
    std::vector<std::string> ran;      // "PATTERN SECONDS" of the hooks that ran
    std::vector<std::string> skipped;  // "PATTERN SECONDS LAST" of the hook-skipped records
  } cases[] = {
      {"no gap", 0, {{1, 0}, {1, 0.5}, {1, 1}}, {"1 0.000000", "1 0.500000", "1 1.000000"}, {}},
      {"one pattern",
       2,
       {{1, 0}, {1, 0.5}, {1, 1.5}, {1, 2}, {1, 4.5}},
       {"1 0.000000", "1 2.000000", "1 4.500000"},
       {"1 0.500000 0.000000", "1 1.500000 0.000000"}},
      {"each pattern its own",
       2,
       {{1, 0}, {2, 0.5}, {1, 1}, {2, 3}},
       {"1 0.000000", "2 0.500000", "2 3.000000"},
       {"1 1.000000 0.000000"}},
      {"a new run",
       10,
       {{1, 5}, {0, 0}, {1, 1}, {1, 2}},
       {"1 1.000000", "1 5.000000"},
       {"1 2.000000 1.000000"}},
  };
  for (const auto& c : cases) {
    const std::filesystem::path ran = dir_ / (std::string(c.name) + ".ran");
    const std::filesystem::path file = dir_ / (std::string(c.name) + ".jsonl");
    host::EventSettings settings;
    settings.path = file.string();
    settings.hookGap = c.gap;
    settings.hook = {"/bin/sh", "-c", R"(echo "$ECHOVANE_PATTERN $ECHOVANE_INPUT_SECONDS" >> "$0")",
                     ran.string()};
    auto record = open(settings);
    uint64_t block = 0;
    for (const Hit& hit : c.hits) {
      pc::ProgramEvent event = coincidence(block++);
      if (hit.pattern == 0) event.kind = Kind::Start;
      event.pattern.number = hit.pattern;
      event.inputSamples = static_cast<uint64_t>(hit.seconds * 6144);
      record->post(event, true);
    }
    record->finish(0, "test");
    record.reset();

    std::vector<std::string> runs;
    std::ifstream hooks(ran);
    for (std::string line; std::getline(hooks, line);) runs.push_back(line);
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, c.ran) << c.name;
    std::vector<std::string> skipped;
    size_t coincidences = 0;
    std::ifstream events(file);
    const std::regex skip(
        R"(\{"event":"hook-skipped","pattern":([0-9]+),"block":[0-9]+,"input_seconds":([0-9.]+),)"
        R"("reason":"hook-gap","last_hook_input_seconds":([0-9.]+),"host_time":"[^"]+"\})");
    for (std::string line; std::getline(events, line);) {
      std::smatch m;
      if (std::regex_match(line, m, skip)) skipped.push_back(joinedMatch(m));
      if (line.find(R"("event":"coincidence")") != std::string::npos) ++coincidences;
    }
    EXPECT_EQ(skipped, c.skipped) << c.name;
    const auto hits =
        std::count_if(c.hits.begin(), c.hits.end(), [](const Hit& h) { return h.pattern != 0; });
    EXPECT_EQ(coincidences, static_cast<size_t>(hits)) << c.name << ": every coincidence is kept";
    EXPECT_TRUE(errors().empty()) << c.name << ": a skip asked for is no error";
  }
}

}  // namespace

// An output file is made only where nothing is: a symbolic link to a missing
// file is refused and its target never made; a link to a file writes it.
TEST_F(EventRecordTest, NoFileIsMadeThroughADanglingLink) {
  namespace fs = std::filesystem;
  const fs::path target = dir_ / "elsewhere.jsonl", link = dir_ / "events.jsonl";
  fs::create_symlink(target, link);
  std::string error;
  EXPECT_EQ(host::openOutput("--events", link.string(), true, error), -1);
  EXPECT_EQ(error, "--events=" + link.string() + ": a symbolic link to a file that does not exist");
  EXPECT_FALSE(fs::exists(target));

  { std::ofstream(target) << "kept\n"; }
  error.clear();
  int fd = host::openOutput("--events", link.string(), true, error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_TRUE(host::writeAll(fd, "more\n"));
  close(fd);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept\nmore\n");

  fd = host::openOutput("--events", (dir_ / "new.jsonl").string(), true, error);
  ASSERT_GE(fd, 0) << error;
  close(fd);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "new.jsonl"));
}
