// The whole program in a window on a virtual X server, with SDL's default
// renderer behind a display of the test's own:
// - one that takes 20 ms for every present, as one that waits for vsync
//   does: a comparison started from the menu by keys shows, Esc brings the
//   menu back, EXIT leaves with status 0 and the listing is complete. A
//   present that long never lets the program see a retrace unless
//   presenting is kept off the program's time.
// - one that counts what it is given during a compare run that nobody
//   touches: every block's picture, the diagrams one pixel further each,
//   none twice, and the exit record counts the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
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

// How far the diagrams moved from one picture of the compare screen to the
// next: the smallest shift to the left that maps the one onto the other
// (0: they stand still), none beyond 8 pixels.
std::optional<int> diagramShift(const pc::Frame& before, const pc::Frame& now) {
  for (int d = 0; d <= 8; ++d) {
    bool same = true;
    // The upper area's rows, away from the newest columns and the separator.
    for (int y = 1; y < 336 && same; ++y)
      for (int x = 0; x < 300 && same; ++x)
        same = now.pixels[size_t(y) * 640 + x] == before.pixels[size_t(y) * 640 + x + d];
    if (same) return d;
  }
  return std::nullopt;
}

class CountingDisplay : public pc::Display {
 public:
  struct Counts {
    int presents = 0;
    int repeated = 0;        // a picture the same as the one before it
    int compare = 0;         // pictures of the compare screen
    int steps = 0;           // ... whose diagrams moved by one pixel
    std::vector<int> jumps;  // ... by more, or beyond recognition (-1)
    std::chrono::steady_clock::time_point firstCompare, lastCompare;
  };
  CountingDisplay(std::unique_ptr<pc::Display> window, Counts& counts)
      : window_(std::move(window)), counts_(counts) {}
  void present(const pc::Frame& frame) override {
    window_->present(frame);
    ++counts_.presents;
    if (last_ && last_->height == frame.height && last_->pixels == frame.pixels) ++counts_.repeated;
    if (classify(frame) == Seen::Compare) {
      const auto now = std::chrono::steady_clock::now();
      if (counts_.compare++ == 0) counts_.firstCompare = now;
      counts_.lastCompare = now;
      if (last_ && classify(*last_) == Seen::Compare) {
        const std::optional<int> shift = diagramShift(*last_, frame);
        if (shift == 1)
          ++counts_.steps;
        else if (shift != 0)
          counts_.jumps.push_back(shift.value_or(-1));
      }
    }
    if (!last_) last_ = std::make_unique<pc::Frame>();
    *last_ = frame;
  }
  void waitEvents(int timeoutMs, pc::HostInputQueue& input,
                  const std::function<void()>& close) override {
    window_->waitEvents(timeoutMs, input, close);
  }
  void wake() override { window_->wake(); }
  bool live() const override { return true; }
  int refreshRate() const override { return window_->refreshRate(); }

 private:
  std::unique_ptr<pc::Display> window_;
  Counts& counts_;
  std::unique_ptr<pc::Frame> last_;
};

TEST_F(SlowWindowTest, ACompareRunNobodyTouchesShowsEveryBlock) {
  {
    std::ofstream script(dir_ / "quit.txt");
    script << "7 quit\n";
  }
  CountingDisplay::Counts counts;
  host::SessionEnvironment env;
  env.handleSignals = false;
  env.devicesAllowed = false;
  env.workingDirectory = dir_.string();
  env.wrapDisplay = [&counts](std::unique_ptr<pc::Display> window) -> std::unique_ptr<pc::Display> {
    return std::make_unique<CountingDisplay>(std::move(window), counts);
  };
  const host::ProgramEntry program = [](pc::Machine& machine) {
    auto p = std::make_unique<Program>(machine);
    runProgram(*p);
  };
  const std::string events = (dir_ / "events.jsonl").string();
  const auto result = host::runSession(
      {"--scale=2", "--line-in=" + (dir_ / "demo-recording.wav").string(),
       "--script=" + (dir_ / "quit.txt").string(), "--events=" + events, "/p1,2,3", "/i"},
      program, env);
  EXPECT_EQ(result.status, 0) << result.err;

  // A block is 256 samples of 6144 a second: 24 pictures a second with the
  // diagrams one pixel on (and a few more where only a text changed).
  const double seconds =
      std::chrono::duration<double>(counts.lastCompare - counts.firstCompare).count();
  ASSERT_GT(seconds, 4.0) << counts.compare << " pictures of the compare screen";
  const double steps = counts.steps / seconds;
  EXPECT_GT(steps, 21.0) << counts.steps << " steps in " << seconds << " s";
  EXPECT_LT(steps, 27.0) << counts.steps << " steps in " << seconds << " s";
  EXPECT_LE(counts.jumps.size(), 2u)
      << "the diagrams jumped by " << ::testing::PrintToString(counts.jumps);
  EXPECT_EQ(counts.repeated, 0);

  // The exit record counts what the display was given, and nothing skipped.
  std::ifstream in(events);
  std::string line, exit;
  while (std::getline(in, line)) exit = line;
  auto field = [&](const std::string& name) -> long {
    const size_t at = exit.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::stol(exit.substr(at + name.size() + 3));
  };
  EXPECT_EQ(field("frames_shown"), counts.presents) << exit;
  EXPECT_EQ(field("frames_drawn"), counts.presents) << exit;
}

}  // namespace
