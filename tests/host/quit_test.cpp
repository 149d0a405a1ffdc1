// Quit requests from outside, as a caller of the process meets them: a
// program that answers stops as by Esc and exits normally; one stuck in a
// wait that nothing ends is ended 3 s after the first request, or at once at
// a second one, killed by the signal with one line on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// A child process in a scratch folder of its own, its standard error read
// through a pipe.
class Child {
 public:
  Child(const std::vector<std::string>& args, const fs::path& dir, bool closeWindow = false) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipeEnds[0]);
      ::dup2(pipeEnds[1], 2);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      if (closeWindow) ::setenv("EV_STUCK_CLOSE_WINDOW", "1", 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    err_ = pipeEnds[0];
  }
  ~Child() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }

  // Reads standard error until it holds `text` (or the child ends).
  bool waitForErr(const std::string& text) {
    while (err.find(text) == std::string::npos)
      if (!readErr(30000)) return false;
    return true;
  }
  void signal(int number) { ::kill(pid_, number); }
  // The wait status once the child has ended; false if it is still running
  // after `limit` (it is then killed).
  bool waitForEnd(std::chrono::seconds limit) {
    const auto until = Steady::now() + limit;
    while (Steady::now() < until) {
      readErr(50);
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        while (readErr(0)) {
        }
        return true;
      }
    }
    return false;
  }

  std::string err;
  int status = 0;

 private:
  bool readErr(int timeoutMs) {
    pollfd p{err_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[512];
    const ssize_t n = ::read(err_, buffer, sizeof buffer);
    if (n <= 0) return false;
    err.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int err_ = -1;
  bool ended_ = false;
};

class QuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ev_quit_XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

const std::vector<std::string> kStuck = {EV_STUCK_PROGRAM,    "--headless",   "--real-time",
                                         "--line-in=silence", "--cd=silence", "--mic=silence"};

struct StuckCase {
  const char* name;
  std::vector<int> signals;  // sent one after the other
  bool closeWindow;          // the window's close button first
  int killedBy;
  const char* line;
};

TEST_F(QuitTest, AProgramStuckInAWaitIsEndedAsTheSignalEndsAProcess) {
  const StuckCase cases[] = {
      {"SIGTERM, no answer",
       {SIGTERM},
       false,
       SIGTERM,
       "echovane: the program did not end within 3 s of the quit request (SIGTERM): ended\n"},
      {"SIGHUP, no answer",
       {SIGHUP},
       false,
       SIGHUP,
       "echovane: the program did not end within 3 s of the quit request (SIGHUP): ended\n"},
      {"the window's close, no answer",
       {},
       true,
       SIGTERM,
       "echovane: the program did not end within 3 s of the quit request (the window's close): "
       "ended\n"},
      {"a second SIGTERM",
       {SIGTERM, SIGTERM},
       false,
       SIGTERM,
       "echovane: a second quit request (SIGTERM): ended\n"},
      {"SIGTERM, then SIGINT",
       {SIGTERM, SIGINT},
       false,
       SIGINT,
       "echovane: a second quit request (SIGINT): ended\n"},
  };
  for (const StuckCase& c : cases) {
    SCOPED_TRACE(c.name);
    Child child(kStuck, dir_, c.closeWindow);
    ASSERT_TRUE(child.waitForErr("waiting\n")) << child.err;
    const auto start = Steady::now();
    for (int s : c.signals) {
      child.signal(s);
      // The second one only after the first has been taken as a request.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // A generous bound: this checks that it ends, not how fast.
    ASSERT_TRUE(child.waitForEnd(std::chrono::seconds(30))) << "still running";
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(15));
    ASSERT_TRUE(WIFSIGNALED(child.status)) << "exit status " << WEXITSTATUS(child.status);
    EXPECT_EQ(WTERMSIG(child.status), c.killedBy);
    EXPECT_EQ(child.err, std::string("waiting\n") + c.line);
  }
}

TEST_F(QuitTest, SighupDuringAComparisonRunFinishesItsListingAndExitsNormally) {
  ASSERT_EQ(std::system((std::string(EV_MAKE_DEMO) + " " + dir_.string() + " >/dev/null").c_str()),
            0);
  Child child({EV_ECHOVANE, "--headless", "--real-time", "--line-in=tone:300", "--cd=silence",
               "--mic=silence", "/i"},
              dir_);
  const fs::path listing = dir_ / "listing.lst";
  auto listingText = [&] {
    std::ifstream in(listing, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto until = Steady::now() + std::chrono::seconds(60);
  while (listingText().find("Start at") == std::string::npos && Steady::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(listingText().find("Start at"), std::string::npos) << child.err;
  child.signal(SIGHUP);
  ASSERT_TRUE(child.waitForEnd(std::chrono::seconds(30))) << "still running";
  ASSERT_TRUE(WIFEXITED(child.status)) << "killed by signal " << WTERMSIG(child.status);
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  EXPECT_NE(listingText().find("Finish at"), std::string::npos);
  EXPECT_EQ(child.err.find("ended"), std::string::npos) << child.err;
}

}  // namespace
