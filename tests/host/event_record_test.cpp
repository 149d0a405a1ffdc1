// The record of events on its own: its queue and hook places driven
// directly, as the machine's thread would drive them.
#include "host/event_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using Kind = pc::ProgramEvent::Kind;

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
      EXPECT_NE(all.str().find(R"({"event":"hook-skipped","pattern":1,"block":4,"host_time":)"),
                std::string::npos)
          << all.str();
    }
  }
}

}  // namespace
