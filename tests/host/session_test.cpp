// Whole sessions in-process: options, machine, a small program, the end.
#include "host/session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "host/png.h"
#include "pc/clock.h"
#include "pc/keyboard_bios.h"
#include "pc/vga.h"
#include "pc/video_bios.h"
#include "tests/host/audio_capture.h"
#include "version.h"

namespace {

host::SessionEnvironment testEnvironment() {
  host::SessionEnvironment env;
  env.windowAllowed = false;
  env.handleSignals = false;
  env.devicesAllowed = false;
  env.lockWorkingFolder = false;  // the tests' shared current folder
  return env;
}

// A small DOS program: writes its command tail in text mode, waits for a key
// or a quit request, and exits with the key's character code (or 99 on a
// quit request).
void echoProgram(pc::Machine& m) {
  m.video().setMode(0x03);
  const uint8_t length = m.read8({m.pspSegment(), 0x80});
  std::vector<uint8_t> tail(length);
  for (uint8_t i = 0; i < length; ++i)
    tail[i] = m.read8({m.pspSegment(), static_cast<uint16_t>(0x81 + i)});
  const uint8_t label[] = {'T', 'a', 'i', 'l', ':'};
  m.video().writeString(0, 0x07, label, 5, 0, 0);
  m.video().writeString(0, 0x07, tail.data(), length, 0, 5);
  for (;;) {
    if (auto key = m.keyboard().keyWaiting()) m.terminate(static_cast<uint8_t>(*key & 0xFF));
    if (m.quitRequested()) m.terminate(99);
    m.idle();
  }
}

std::string tempDir() {
  auto dir =
      std::filesystem::temp_directory_path() / ("echovane_session_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

TEST(Session, ExitCodeTextScreenAndCommandTail) {
  const std::string dir = tempDir();
  const std::string script = dir + "/keys.txt";
  std::ofstream(script) << "0.5 shot " << dir << "/text.png\n1 key z\n";
  const auto r = host::runSession({"--headless", "--script=" + script, "/sL", "/v22"}, echoProgram,
                                  testEnvironment());
  EXPECT_EQ(r.status, 'z');
  EXPECT_TRUE(r.textMode);
  EXPECT_EQ(r.out, "Tail: /sL /v22\n");
  EXPECT_EQ(r.err, "");
  pc::Frame shot;
  ASSERT_EQ(host::readPng(dir + "/text.png", shot), std::nullopt);
  EXPECT_EQ(shot.height, 400);
  std::filesystem::remove_all(dir);
}

TEST(Session, ScriptQuitIsAQuitRequest) {
  const std::string dir = tempDir();
  const std::string script = dir + "/quit.txt";
  std::ofstream(script) << "3600 quit\n";
  // An hour of waiting in fast time takes no real time.
  const auto r = host::runSession({"--script=" + script}, echoProgram, testEnvironment());
  EXPECT_EQ(r.status, 99);
  std::filesystem::remove_all(dir);
}

// Headless in fast time with no live device, a program that waits on after
// the script's last event (or with no script) has nothing left to wait for:
// it is asked to quit after kNothingLeftSeconds of waiting, and the host says
// why in one line.
TEST(Session, WaitingWithNothingLeftIsAQuitRequest) {
  const std::string dir = tempDir();
  const std::string script = dir + "/move.txt";
  std::ofstream(script) << "30 move 10 10\n";
  const struct {
    std::vector<std::string> args;
    uint64_t lastInputSeconds;
  } cases[] = {
      {{}, 0},
      {{"--headless", "--script=" + script}, 30},
  };
  for (const auto& c : cases) {
    uint64_t quitAt = 0;
    const auto r = host::runSession(
        c.args,
        [&quitAt](pc::Machine& m) {
          while (!m.quitRequested()) m.idle();
          quitAt = m.clock().now();
          m.terminate(99);
        },
        testEnvironment());
    EXPECT_EQ(r.status, 99);
    const uint64_t due = c.lastInputSeconds + pc::kNothingLeftSeconds;
    EXPECT_GE(quitAt, pc::ticksFromSeconds(due)) << c.lastInputSeconds;
    EXPECT_LT(quitAt, pc::ticksFromSeconds(due + 1)) << c.lastInputSeconds;
    EXPECT_EQ(
        r.err,
        "echovane: nothing left to wait for (no input file playing, no script events to come): "
        "quit after 10 s of waiting\n");
  }
  std::filesystem::remove_all(dir);
}

TEST(Session, InterruptSignalIsAQuitRequest) {
  host::SessionEnvironment env = testEnvironment();
  env.handleSignals = true;
  const auto r = host::runSession(
      {},
      [](pc::Machine& m) {
        raise(SIGINT);
        while (!m.quitRequested()) m.idle();
        m.terminate(42);
      },
      env);
  EXPECT_EQ(r.status, 42);
}

TEST(Session, HostProblemsExitWithTwoAndOneLine) {
  const struct {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"--script=/nonexistent/s.txt"}, "/nonexistent/s.txt"},
  };
  for (const auto& c : cases) {
    bool ran = false;
    const auto r = host::runSession(
        c.args, [&](pc::Machine&) { ran = true; }, testEnvironment());
    EXPECT_EQ(r.status, host::kHostErrorStatus);
    EXPECT_FALSE(ran);
    EXPECT_EQ(r.err.rfind("echovane: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(Session, HelpAndVersionRunNothing) {
  bool ran = false;
  const auto help = host::runSession(
      {"--help"}, [&](pc::Machine&) { ran = true; }, testEnvironment());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--machine=K=V"), std::string::npos);
  const auto version = host::runSession(
      {"--version"}, [&](pc::Machine&) { ran = true; }, testEnvironment());
  EXPECT_EQ(version.out, "echovane " EV_VERSION "\n");
  EXPECT_FALSE(ran);
}

// SDL's dummy audio driver offers one capture device that can be opened only
// once, as a raw hardware device can: inputs bound to it all (explicitly or
// by default) must share one opened device, and the card capturing from all
// three at once runs in real time as with one live input.
TEST(Session, InputsOnOneCaptureDeviceOpenItOnce) {
  const char* old = std::getenv("SDL_AUDIODRIVER");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  host::SessionEnvironment env = testEnvironment();
  env.devicesAllowed = true;
  const std::vector<std::string> cases[] = {
      {"--headless"},
      {"--headless", "--line-in=device", "--cd=device", "--mic=device"},
  };
  for (const auto& args : cases) {
    std::vector<int16_t> captured;
    int halves = 0;
    std::optional<pc::ClockMode> mode;
    const auto r = host::runSession(
        args,
        [&](pc::Machine& m) {
          mode = m.clock().mode();
          capture::startBlockCapture(m, captured, halves);
          rig::applyMixer(m, 0x220, 0x1F, 22);  // Line, CD and Mic all reach the ADC
          capture::waitForHalves(m, halves, 4);
          m.terminate(5);
        },
        env);
    EXPECT_EQ(r.err, "") << args.size();
    EXPECT_EQ(r.status, 5) << args.size();
    EXPECT_EQ(mode, pc::ClockMode::RealTime) << "a live device takes part: " << args.size();
    EXPECT_EQ(captured.size(), 4u * 256) << args.size();
  }
  if (saved)
    ::setenv("SDL_AUDIODRIVER", saved->c_str(), 1);
  else
    ::unsetenv("SDL_AUDIODRIVER");
}

// A live run on a host without a capture device: the silence that stands in
// for the device keeps real time, as the device would, instead of racing
// through it on a busy core. A silence or a tone named by the user is a
// scan and keeps fast time.
TEST(Session, TheSilenceForAMissingDeviceKeepsRealTime) {
  host::SessionEnvironment env = testEnvironment();
  env.devicesAllowed = true;
  env.captureDeviceAvailable = [] { return false; };
  const struct {
    std::vector<std::string> args;
    pc::ClockMode mode;
    bool noted;  // the line that says there is no capture device
  } cases[] = {
      {{"--headless"}, pc::ClockMode::RealTime, true},
      {{"--headless", "--line-in=silence"}, pc::ClockMode::Fast, false},
      {{"--headless", "--cd=tone:440"}, pc::ClockMode::Fast, false},
  };
  for (const auto& c : cases) {
    std::optional<pc::ClockMode> mode;
    const auto r = host::runSession(
        c.args,
        [&](pc::Machine& m) {
          mode = m.clock().mode();
          m.terminate(5);
        },
        env);
    EXPECT_EQ(r.status, 5) << c.args.back();
    EXPECT_EQ(mode, c.mode) << c.args.back();
    EXPECT_EQ(r.clockMode, c.mode) << c.args.back();
    EXPECT_EQ(r.err.find("no capture device found") != std::string::npos, c.noted)
        << c.args.back() << ": " << r.err;
  }
}

TEST(Session, GraphicsModeAtTheEndWritesNoText) {
  const auto r = host::runSession(
      {},
      [](pc::Machine& m) {
        m.video().setMode(0x12);
        m.video().writePixel(12, 0, 5, 6);
        m.terminate(3);
      },
      testEnvironment());
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.textMode);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.screen.height, 480);
  EXPECT_EQ(r.screen.pixels[6 * 640 + 5], 12);
}

}  // namespace
