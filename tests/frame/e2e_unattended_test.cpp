// Unattended runs that would otherwise wait for ever: headless, fast time,
// no script left to answer. The machine asks the program to quit, and it
// leaves as a user's quit would make it leave; an input file the card still
// captures is what ends a run instead.
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "e2e_compare_fixture.h"
#include "pc/machine.h"

namespace {

const std::string kNothingLeft =
    "echovane: nothing left to wait for (no input file playing, no script events to come): "
    "quit after 10 s of waiting\n";

const std::string kRefused4 =
    "echovane: pattern 4 refused: not acceptable; record a new one, louder, or leave it out of "
    "/p\n";

}  // namespace

// /i with a refused pattern: the refusal waits for a key that nobody can
// press; no capture runs, so the input file never reaches its end. With no
// script, or with one whose last event has passed, the refusal ends by the
// quit request and the program leaves through the user exit, having written
// nothing to the listing. Standard error says what the screen said.
TEST_F(CompareEndToEnd, RefusalWithNothingLeftEndsByAQuitRequest) {
  plantDemoPatterns();
  plantPattern(4, std::vector<int16_t>(18432, 0), "Quiet");
  writeRecording("hall.wav", demo::recording(6.0, {}));
  std::ostringstream shotOnly;
  shotOnly << "2.0 shot " << path("refused.png") << "\n";
  writeText("shot.txt", shotOnly.str());

  for (const bool withScript : {false, true}) {
    std::vector<std::string> args = {lineIn("hall.wav"), "/p4,2", "/i", "/a"};
    if (withScript) args.insert(args.begin(), script("shot.txt"));

    const host::SessionResult r = run(args);

    EXPECT_EQ(r.status, 0) << withScript;
    EXPECT_EQ(r.err, kRefused4 + kNothingLeft) << withScript;
    ASSERT_TRUE(r.textMode) << withScript;
    EXPECT_EQ(r.out, "Exit by User with ERRORLEVEL=0\n") << withScript;
    EXPECT_FALSE(exists("listing.lst")) << withScript;
  }
  const pc::Frame screen = shot("refused.png");
  EXPECT_TRUE(screenShows(screen, 14, 18, "Sorry, but Your Pattern-004 is not acceptable.", 12));
  EXPECT_TRUE(screenShows(screen, 23, 33, "Press any key", 15));
}

// Without /i and without a script the start-up sound plays for a key that
// never comes: start-up takes its exit with code 0 and the start-up report
// stays on the text screen for the shell.
TEST_F(CompareEndToEnd, StartupWithNothingLeftEndsByAQuitRequest) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(6.0, {}));

  const host::SessionResult r = run({lineIn("hall.wav")});

  EXPECT_EQ(r.status, 0);
  // A file input tells what was forgotten.
  EXPECT_EQ(r.err,
            "echovane: nothing left to wait for: a file input is scanned by a comparison run, and "
            "none was started; add /i to start one at once\n");
  ASSERT_TRUE(r.textMode);
  EXPECT_NE(r.out.find("Sound Blaster 16 = Present"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Virtual DMA Services = Present"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n               After hearing the voise Press any key, please\n"))
      << r.out;
  EXPECT_FALSE(exists("listing.lst"));
}

// The main menu's monitor capture consumes the input file: the run outlasts
// the script's last key by far more than the waiting limit and ends by the
// end of the file, not for want of input.
TEST_F(CompareEndToEnd, MonitorCaptureRunsToTheEndOfTheFile) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(30.0, {{2, 5.0}}));
  writeText("key.txt", "1.0 key Space\n");

  const host::SessionResult r = run({lineIn("hall.wav"), script("key.txt")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "") << "the end of the file, not the waiting limit, ended the run";
  ASSERT_TRUE(r.textMode);
  EXPECT_EQ(r.out, "Exit by User with ERRORLEVEL=0\n");
}

// A comparison on an endless source (a tone, silence) has no end of its own:
// it is no wait for a key, so it runs on, far past the waiting limit, until
// it is stopped, and the listing gets its finish.
TEST_F(CompareEndToEnd, ComparisonOnAnEndlessSourceRunsUntilItIsStopped) {
  plantDemoPatterns();
  for (const char* source : {"--line-in=tone:440", "--line-in=silence"}) {
    std::filesystem::remove(dir_ / "listing.lst");

    const host::SessionResult r = run({source, "/p2", "/i"}, nullptr, false, 60);

    EXPECT_EQ(r.status, 0) << source;
    EXPECT_EQ(r.err, "") << source << ": the quit at 60 s, not the waiting limit, ended the run";
    ASSERT_TRUE(r.textMode) << source;
    EXPECT_EQ(r.out, "Exit by User with ERRORLEVEL=0\n") << source;
    const std::string listing = readFile("listing.lst");
    EXPECT_NE(listing.find("Finish at"), std::string::npos) << source << ": " << listing;
  }
}

// The main menu's monitor capture on an endless source is no comparison: once
// the script has run out, the menu waits for a key that nobody can press.
TEST_F(CompareEndToEnd, MenuOnAnEndlessSourceWithNothingLeftEndsByAQuitRequest) {
  plantDemoPatterns();
  writeText("key.txt", "1.0 key Space\n");

  const host::SessionResult r = run({"--line-in=tone:440", script("key.txt")}, nullptr, false, 600);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kNothingLeft);
  ASSERT_TRUE(r.textMode);
  EXPECT_EQ(r.out, "Exit by User with ERRORLEVEL=0\n");
}

// On a host with a capture device, a command line that names an input
// leaves the others silent and opens no device: a scan of a file keeps fast
// time and ends with the file, whichever input hears it.
TEST_F(CompareEndToEnd, AFileScanOnAHostWithADeviceKeepsFastTime) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(6.0, {{2, 1.0}}));
  captureDevice_ = true;
  const std::vector<std::string> cases[] = {
      {lineIn("hall.wav"), "/p2", "/i"},
      {option("--cd=", "hall.wav"), "/sC", "/p2", "/i"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::filesystem::remove(path("listing.lst"));
    const host::SessionResult r = run(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.clockMode, pc::ClockMode::Fast) << args[0];
    EXPECT_NE(readFile("listing.lst").find("Finish at"), std::string::npos) << args[0];
  }
}

// In real time (--real-time, as for a live device) a refusal or a file error
// waits for a key as in fast time, while the input would move on: the same
// 10 s rule ends it, with its line on standard error, well before the
// recording's end (and the quit that would come at 30 s).
TEST_F(CompareEndToEnd, InRealTimeARefusalOrAFileErrorEndsAfterTenSeconds) {
  plantDemoPatterns();
  plantPattern(4, std::vector<int16_t>(18432, 0), "Quiet");
  writeRecording("hall.wav", demo::recording(40.0, {}));
  const struct {
    const char* name;
    const char* patterns;
    bool fullDisk;
    std::string err;
  } cases[] = {
      {"refused pattern", "/p4", false, kRefused4},
      {"full disk", "/p2", true,
       "echovane: file error: DIR/listing.lst: No space left on device; the program stops\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "listing.lst");
    if (c.fullDisk) {
      ASSERT_EQ(::symlink("/dev/full", path("listing.lst").c_str()), 0);
    }
    const host::SessionResult r =
        run({"--real-time", lineIn("hall.wav"), c.patterns, "/i"}, nullptr, false, 30);
    std::string err = r.err;
    for (size_t at; (at = err.find(dir_.string())) != std::string::npos;)
      err.replace(at, dir_.string().size(), "DIR");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(err, c.err + kNothingLeft) << c.name;
  }
}
