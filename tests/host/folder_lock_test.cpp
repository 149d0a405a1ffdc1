// One process in a working folder at a time, as a shell meets it: the built
// executables started in a folder of their own while another holds it.
#include "host/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/build_folder_test.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class FolderLockTest : public BuildFolderTest {
 protected:
  FolderLockTest() : BuildFolderTest("echovane-lock-") {}

  int run(const std::string& program, const std::vector<std::string>& args,
          const std::string& tag) {
    return wait(start(program, args, tag));
  }
  std::string err(const std::string& tag) const { return readText(dir_ / (tag + ".err")); }

  // Whether another process holds the folder (a look of our own would be refused).
  bool held() const {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool refused = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return refused;
  }
  bool waitUntilHeld() const {
    for (int i = 0; i < 1000 && !held(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return held();
  }
};

const std::string kInUse = "is in use by another echovane or echovane-pattern";

// A run in real time waits at the start-up sound for ever. While it does, a
// second run and echovane-pattern's add and remove are refused with status 2
// and one line; once it is killed (no chance to let go itself), a third run
// and the tool work there again.
TEST_F(FolderLockTest, ARunHoldsItsFolderUntilItsProcessEndsHoweverItEnds) {
  const std::vector<std::string> realTime = {"--headless", "--real-time", "--line-in=silence",
                                             "--no-progress"};
  std::vector<std::string> withRecord = realTime;
  withRecord.push_back("--events=run.jsonl");
  pid_t first = start("echovane", withRecord, "first");
  // A failed expectation must not leave it running.
  struct Killer {
    pid_t& pid;
    ~Killer() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } killer{first};
  ASSERT_TRUE(waitUntilHeld()) << err("first");

  // The second one is refused before it opens any file, the first one's
  // record included: that stays the first one's alone.
  const std::string before = readText(dir_ / "run.jsonl");
  EXPECT_EQ(run("echovane", withRecord, "second"), 2);
  const std::string said = err("second");
  EXPECT_EQ(said.rfind("echovane: the working folder ", 0), 0u) << said;
  EXPECT_NE(said.find(kInUse), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  EXPECT_EQ(readText(dir_ / "run.jsonl"), before);
  // So is a second one with a mistake among its options.
  std::vector<std::string> mistaken = withRecord;
  mistaken.push_back("--no-such-option");
  EXPECT_EQ(run("echovane", mistaken, "mistaken"), 2);
  EXPECT_EQ(readText(dir_ / "run.jsonl"), before);

  // The tool's changes; its reads work beside a run.
  for (const char* command : {"add", "remove"}) {
    std::vector<std::string> args = {command, "1"};
    if (args[0] == "add") args.push_back("sound.wav");
    EXPECT_EQ(run("echovane-pattern", args, command), 2) << command;
    const std::string toolSaid = err(command);
    EXPECT_EQ(toolSaid.rfind("echovane-pattern: the working folder ", 0), 0u) << toolSaid;
    EXPECT_NE(toolSaid.find(kInUse), std::string::npos) << toolSaid;
    EXPECT_EQ(toolSaid.find('\n'), toolSaid.size() - 1) << "one line: " << toolSaid;
  }
  EXPECT_FALSE(fs::exists(dir_ / "listing.lst")) << "the refused run wrote nothing there";

  ASSERT_EQ(kill(first, SIGKILL), 0);
  EXPECT_EQ(wait(first), 128 + SIGKILL);
  first = -1;
  EXPECT_FALSE(held());
  // In fast time the start-up sound's wait ends after 10 s of machine time.
  EXPECT_EQ(run("echovane", {"--headless", "--fast", "--line-in=silence"}, "third"), 0)
      << err("third");
  EXPECT_EQ(run("echovane-pattern", {"list"}, "list-after"), 0) << err("list-after");
}

// A process the holder started (as a run starts its hooks) gets no share of
// the lock: once the holder lets go, the folder is free although the child
// lives on.
TEST_F(FolderLockTest, AChildOfTheHolderDoesNotKeepTheFolder) {
  std::string error;
  auto lock = host::FolderLock::take(dir_.string(), host::FolderLock::Kind::Exclusive, error);
  ASSERT_NE(lock, nullptr) << error;
  std::string again;
  EXPECT_EQ(host::FolderLock::take(dir_.string(), host::FolderLock::Kind::Shared, again), nullptr);
  EXPECT_NE(again.find(kInUse), std::string::npos) << again;

  const pid_t child = start("sleep", {"60"}, "child");
  lock.reset();
  EXPECT_FALSE(held()) << "the child inherited the lock";
  EXPECT_EQ(run("echovane-pattern", {"list"}, "list"), 0) << err("list");
  kill(child, SIGKILL);
  wait(child);
}

}  // namespace
