// The window's keyboard for real: the program in an X window under Xvfb with
// a window manager, keys typed with xdotool on a German and on a Russian
// layout, and what the remark editor stored read back from the pattern file.
// The program's own screenshots (a script of shots) tell when the menu and
// the editor are up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/png.h"
#include "tests/host/on_path.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process with extra environment variables, its output into `log`;
// `keepFd` stays open in it.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const std::string& log, const std::string& directory = "", int keepFd = -1) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& variable : environment) ::putenv(const_cast<char*>(variable.c_str()));
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
    if (FILE* out = std::fopen(log.c_str(), "w")) {
      ::dup2(::fileno(out), 1);
      ::dup2(::fileno(out), 2);
    }
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keepFd) ::close(fd);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Runs a command to its end; answers whether it exited with 0.
bool run(const std::vector<std::string>& args, const std::vector<std::string>& environment,
         const std::string& log) {
  const pid_t pid = spawn(args, environment, log);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The pixels that are not black inside a rectangle of the picture.
int litPixels(const pc::Frame& frame, int x0, int y0, int x1, int y1) {
  int lit = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) lit += frame.pixels[size_t(y) * frame.width + x] != 0;
  return lit;
}

class WindowLayouts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "openbox", "xdotool", "setxkbmap"})
      if (!onPath(program)) GTEST_SKIP() << program << " is not installed";
    const char* build = std::getenv("EV_BUILD_DIR");
    if (!build) GTEST_SKIP() << "EV_BUILD_DIR is not set";
    echovane_ = fs::path(build) / "echovane";
    const fs::path makeDemo = fs::path(build) / "tools" / "make-demo";
    if (!fs::exists(echovane_) || !fs::exists(makeDemo))
      GTEST_SKIP() << "echovane or make-demo not built";
    char pattern[] = "/tmp/ev_layouts_XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ASSERT_TRUE(run({makeDemo.string(), dir_ + "/work"}, {}, dir_ + "/demo.log"));
    fs::create_directories(dir_ + "/work/shots");

    // A display of its own: Xvfb picks a free number and tells it.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp"},
                  {}, dir_ + "/xvfb.log", "", pipeFds[1]);
    ::close(pipeFds[1]);
    std::string number;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipeFds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    display_ = "DISPLAY=:" + number;
    ASSERT_TRUE(waitFor(
        [&] {
          return x({"xdotool", "getmouselocation"});
        },
        20s))
        << "Xvfb takes no clients";
    openbox_ = spawn({"openbox"}, {display_}, dir_ + "/openbox.log");
  }
  void TearDown() override {
    stop(echovane_pid_);
    stop(openbox_);
    stop(xvfb_);
    if (dir_.empty()) return;
    if (HasFailure())
      std::printf("the program's log, shots and files are kept in %s\n", dir_.c_str());
    else
      fs::remove_all(dir_);
  }

  bool x(const std::vector<std::string>& args) { return run(args, {display_}, dir_ + "/x.log"); }
  bool layout(const std::string& name) { return x({"setxkbmap", name}); }
  bool keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "300"};
    args.insert(args.end(), names.begin(), names.end());
    return x(args);
  }
  bool type(const std::string& text) { return x({"xdotool", "type", "--delay", "300", text}); }

  // The newest of the program's screenshots that reads.
  std::optional<pc::Frame> newestShot() {
    for (int n = kShots - 1; n >= 0; --n) {
      const std::string path = shotPath(n);
      if (!fs::exists(path)) continue;
      pc::Frame frame;
      if (!host::readPng(path, frame)) return frame;
    }
    return std::nullopt;
  }
  // Waits until the newest shot shows the graphics screen with something in
  // the rectangle.
  bool waitForPicture(int x0, int y0, int x1, int y1, std::chrono::seconds limit) {
    return waitFor(
        [&] {
          const auto shot = newestShot();
          return shot && shot->height == 480 && litPixels(*shot, x0, y0, x1, y1) > 40;
        },
        limit);
  }
  std::string shotPath(int n) const { return dir_ + "/work/shots/s" + std::to_string(n) + ".png"; }

  // The remark of pattern 1 as its file holds it (cells and length).
  std::string remark() const {
    std::ifstream in(dir_ + "/work/patterns/patt001.wav", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() != 37164) return "";
    return bytes.substr(37112, static_cast<uint8_t>(bytes.back()));
  }

  static constexpr int kShots = 240;  // one each half second of two minutes
  fs::path echovane_;
  std::string dir_, display_;
  pid_t xvfb_ = -1, openbox_ = -1, echovane_pid_ = -1;
};

TEST_F(WindowLayouts, GermanAndRussianLayoutsTypeWhatTheyShow) {
  ASSERT_TRUE(layout("de"));
  {
    std::ofstream script(dir_ + "/work/shots.txt");
    for (int n = 0; n < kShots; ++n) script << 0.5 * (n + 1) << " shot " << shotPath(n) << "\n";
  }
  echovane_pid_ = spawn({echovane_.string(), "--scale=1", "--line-in=silence", "--speaker=none",
                         "--script=" + dir_ + "/work/shots.txt"},
                        {display_, "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy"},
                        dir_ + "/echovane.log", dir_ + "/work");
  ASSERT_TRUE(x({"timeout", "30", "xdotool", "search", "--sync", "--name", "^Echovane$"}))
      << "no window";
  // The window manager may still be starting.
  ASSERT_TRUE(waitFor(
      [&] {
        return x({"xdotool", "search", "--name", "^Echovane$", "windowactivate", "--sync"});
      },
      20s))
      << "the window cannot be activated";

  // Past the start-up sound's prompt ("x" means nothing to the menu) until
  // the menu shows its EXIT button.
  ASSERT_TRUE(waitFor(
      [&] {
        keys({"x"});
        const auto shot = newestShot();
        return shot && shot->height == 480 && litPixels(*shot, 540, 30, 610, 60) > 40;
      },
      60s))
      << "the menu did not come";
  // The menu takes one key a frame and then forgets those waiting.
  std::this_thread::sleep_for(1s);
  const std::string before = remark();
  ASSERT_EQ(before, "Rising whistle");

  // Pattern 1's remark: the cursor bar starts on its PLAY field.
  ASSERT_TRUE(keys({"Right", "Right", "Return"}));
  ASSERT_TRUE(waitForPicture(432, 450, 528, 460, 20s)) << "the editor's LAT/RUS indicator";
  // German: the 102nd key's < and >, z where a US keyboard has y.
  ASSERT_TRUE(type("<>z"));
  // Russian, in LAT mode and, after F9, in RUS mode: Cyrillic as typed.
  ASSERT_TRUE(layout("ru"));
  ASSERT_TRUE(
      type("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD1\x91\xD0\x81"));  // привет ёЁ
  ASSERT_TRUE(keys({"F9"}));
  ASSERT_TRUE(type("\xD0\xB4"));  // д
  // US in RUS mode: the editor's own map makes g a п.
  ASSERT_TRUE(layout("us"));
  ASSERT_TRUE(type("g"));
  ASSERT_TRUE(keys({"Return"}));

  ASSERT_TRUE(waitFor([&] { return remark() != before; }, 20s)) << "the remark was not saved";
  EXPECT_EQ(remark(), "Rising whistle<>z\xAF\xE0\xA8\xA2\xA5\xE2 \xF1\xF0\xA4\xAF");

  // The menu's user exit: Esc and Yes.
  ASSERT_TRUE(keys({"Escape"}));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(keys({"Return"}));
  int status = -1;
  ASSERT_TRUE(
      waitFor([&] { return ::waitpid(echovane_pid_, &status, WNOHANG) == echovane_pid_; }, 20s))
      << "the program did not end";
  echovane_pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
