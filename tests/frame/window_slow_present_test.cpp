// The whole program in a window on a virtual X server, with SDL's default
// renderer behind a display that takes 20 ms for every present, as one that
// waits for vsync does: a comparison started from the menu by keys shows,
// Esc brings the menu back, EXIT leaves with status 0 and the listing is
// complete. A present that long never lets the program see a retrace unless
// presenting is kept off the program's time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/program.h"
#include "host/session.h"

namespace {

// What a presented picture shows, told apart by two rules across the whole
// width: the compare screen's light blue diagram rule, the menu's grey rule
// under the pattern table's header.
enum class Seen { Other, Menu, Compare };

Seen classify(const pc::Frame& frame) {
  auto count = [&](int y, uint8_t colour) {
    int n = 0;
    for (int x = 0; x < 640; ++x) n += frame.pixels[size_t(y) * 640 + x] == colour;
    return n;
  };
  if (frame.height != 480) return Seen::Other;
  if (count(112, 9) >= 600) return Seen::Compare;
  if (count(304, 7) >= 600) return Seen::Menu;
  return Seen::Other;
}

class SlowDisplay : public pc::Display {
 public:
  SlowDisplay(std::unique_ptr<pc::Display> window, std::vector<Seen>& seen)
      : window_(std::move(window)), seen_(seen) {}
  void present(const pc::Frame& frame) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window_->present(frame);
    const Seen now = classify(frame);
    if (seen_.empty() || seen_.back() != now) seen_.push_back(now);
  }
  void waitEvents(int timeoutMs, pc::HostInputQueue& input,
                  const std::function<void()>& close) override {
    window_->waitEvents(timeoutMs, input, close);
  }
  void wake() override { window_->wake(); }
  bool live() const override { return true; }

 private:
  std::unique_ptr<pc::Display> window_;
  std::vector<Seen>& seen_;
};

class SlowWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ev_window_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // A display of its own: Xvfb picks a free number and writes it to a pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    xvfb_ = ::fork();
    ASSERT_GE(xvfb_, 0);
    if (xvfb_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::unsetenv("SDL_VIDEODRIVER");
    ::unsetenv("SDL_RENDER_DRIVER");
    const char* build = std::getenv("EV_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string demo =
        std::string(build) + "/tools/make-demo " + dir_.string() + " >/dev/null";
    ASSERT_EQ(std::system(demo.c_str()), 0);
  }
  void TearDown() override {
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  pid_t xvfb_ = -1;
};

TEST_F(SlowWindowTest, ACompareFromTheMenuShowsAndEndsCleanly) {
  {
    std::ofstream script(dir_ / "keys.txt");
    // Past the start-up sound; COMPARE row 0, up to its header, Enter starts
    // comparing the demo's three patterns; Esc back; Esc to EXIT, Enter.
    script << "0.5 key Space\n1.2 key Right\n1.6 key Up\n2.0 key Enter\n4.5 key Esc\n"
              "6.0 key Esc\n6.4 key Enter\n30 quit\n";
  }
  std::vector<Seen> seen;
  host::SessionEnvironment env;
  env.handleSignals = false;
  env.devicesAllowed = false;
  env.workingDirectory = dir_.string();
  env.wrapDisplay = [&seen](std::unique_ptr<pc::Display> window) -> std::unique_ptr<pc::Display> {
    return std::make_unique<SlowDisplay>(std::move(window), seen);
  };
  const host::ProgramEntry program = [](pc::Machine& machine) {
    auto p = std::make_unique<Program>(machine);
    runProgram(*p);
  };
  const auto result =
      host::runSession({"--scale=1", "--script=" + (dir_ / "keys.txt").string()}, program, env);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The window showed the menu, then the compare screen, then the menu again.
  std::vector<Seen> screens;
  for (Seen s : seen)
    if (s != Seen::Other && (screens.empty() || screens.back() != s)) screens.push_back(s);
  EXPECT_EQ(screens, (std::vector<Seen>{Seen::Menu, Seen::Compare, Seen::Menu}));
  std::ifstream listing(dir_ / "listing.lst");
  std::stringstream text;
  text << listing.rdbuf();
  EXPECT_NE(text.str().find("Start at"), std::string::npos);
  EXPECT_NE(text.str().find("Finish at"), std::string::npos);
}

}  // namespace
