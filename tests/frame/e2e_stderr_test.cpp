// What a headless run's standard error says: one line for each thing the
// screen said that the terminal would not hear of, and the progress line of
// a file scan, which is cleared when the run ends.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "e2e_compare_fixture.h"

namespace {

const std::string kNothingLeft =
    "echovane: nothing left to wait for (no input file playing, no script events to come): "
    "quit after 10 s of waiting\n";

}  // namespace

TEST_F(CompareEndToEnd, StandardErrorSaysWhatTheScreenSaid) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "IN" stands for --line-in=hall.wav
    std::function<void()> prepare;
    int status;
    std::string err;
    uint64_t quitAt = 0;  // seconds of machine time; 0: no quit asked for
  };
  const Case cases[] = {
      {"refused option",
       {"/p2", "/q"},
       [] {},
       0,
       "echovane: the program refused its option '/q': there is no such option (the valid "
       "options are on standard output)\n"},
      {"threshold out of range",
       {"IN", "/p2", "/t99", "/i"},
       [] {},
       0,
       "echovane: the program refused its option '/t99': the threshold /tXX is 0..54 (the valid "
       "options are on standard output)\n"},
      {"missing ordered pattern",
       {"IN", "/p2,77", "/i"},
       [] {},
       0,
       "echovane: the program refused its options: pattern 77, which /p names, is missing (no "
       "valid file in its slot)\n" +
           kNothingLeft},
      {"a 13th pattern",
       {"IN", "/p2,2,2,2,2,2,2,2,2,2,2,2,3", "/i"},
       [] {},
       0,
       "echovane: /p lists more than 12 patterns: pattern 3 is ignored, as a run compares 12 at "
       "most\n"
       "echovane: pattern 2 (Door bell (ding-dong)): highest score 54 at 6.958333 s, 1 "
       "coincidence at /t31\n"},
      {"input not heard",
       {"CD", "/p2", "/i"},
       [] {},
       0,
       "echovane: --cd=DIR/hall.wav: not heard, as the run compares the line-in input (/sL), which "
       "hears "
       "silence; add /sC to compare the cd input\n"
       "echovane: pattern 2 (Door bell (ding-dong)): highest score 0 at 0.041667 s, 0 "
       "coincidences at /t31\n",
       20},
      {"full disk",
       {"IN", "/p2", "/i"},
       [this] { ASSERT_EQ(::symlink("/dev/full", path("listing.lst").c_str()), 0); },
       0,
       "echovane: file error: DIR/listing.lst: No space left on device; the program stops\n" +
           kNothingLeft},
      {"listing that is a FIFO",
       {"IN", "/p2", "/i"},
       [this] { ASSERT_EQ(::mkfifo(path("listing.lst").c_str(), 0644), 0); },
       0,
       "echovane: file error: DIR/listing.lst: not a regular file; the program stops\n" +
           kNothingLeft},
      {"listing that cannot be opened",
       {"IN", "/p2", "/i"},
       [this] {
         ASSERT_EQ(::symlink(path("gone/listing.lst").c_str(), path("listing.lst").c_str()), 0);
       },
       0,
       "echovane: file error: DIR/listing.lst: No such file or directory; the program stops\n" +
           kNothingLeft},
      // A host option after the program's options is the host's: the run
      // hears the file and finds the bell in it.
      {"host option last",
       {"/p2", "/i", "/a", "IN"},
       [] {},
       2,
       "echovane: pattern 2 (Door bell (ding-dong)): highest score 36 at 6.875000 s, 1 "
       "coincidence at /t31\n"},
  };
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(10.0, {{2, 5.0}}));
  for (const Case& c : cases) {
    std::filesystem::remove(path("listing.lst"));
    c.prepare();
    std::vector<std::string> args = c.args;
    for (std::string& arg : args)
      if (arg == "IN")
        arg = lineIn("hall.wav");
      else if (arg == "CD")
        arg = option("--cd=", "hall.wav");
    std::string live;
    const host::SessionResult r = run(args, &live, false, c.quitAt);
    std::string err = c.err;
    if (const size_t at = err.find("DIR/"); at != std::string::npos)
      err.replace(at, 3, dir_.string());
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, err) << c.name;
    EXPECT_EQ(live, err) << c.name << ": written as it happened";
  }
}

// A patterns folder the program cannot read is said with the system's
// reason, not left to look like a library without patterns.
TEST_F(CompareEndToEnd, AnUnreadablePatternsFolderIsSaidAsSuch) {
  writeRecording("hall.wav", demo::recording(4.0, {}));
  const std::filesystem::path patterns = dir_ / "patterns";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* reason;  // "" when the folder is readable
  } cases[] = {
      {"a file", [&] { writeText("patterns", "not a folder\n"); }, "Not a directory"},
      {"a link to itself", [&] { std::filesystem::create_symlink("patterns", patterns); },
       "Too many levels of symbolic links"},
      {"an empty folder", [&] { std::filesystem::create_directory(patterns); }, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(patterns);
    c.make();

    const host::SessionResult r = run({lineIn("hall.wav"), "/p2", "/i"});

    std::string said;
    if (*c.reason)
      said = std::string("echovane: patterns/ cannot be read (") + c.reason +
             "), so every pattern slot looks empty to the program\n";
    said +=
        "echovane: the program refused its options: pattern 2, which /p names, is missing (no "
        "valid file in its slot)\n" +
        kNothingLeft;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, said) << c.name;
  }
  std::filesystem::remove_all(patterns);
}

// The progress line: on by default only when standard error is a terminal,
// forced on or off by the options. Shown at once, it is taken off at the end
// with blanks, so that the shell's next line starts clean.
TEST_F(CompareEndToEnd, ProgressLineOfAFileScan) {
  const struct {
    const char* option;  // "" for none
    bool terminal;
    bool shown;
  } cases[] = {
      {"--progress", false, true},
      {"", false, false},
      {"", true, true},
      {"--no-progress", true, false},
  };
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(20.0, {{2, 14.0}}));
  for (const auto& c : cases) {
    std::vector<std::string> args = {lineIn("hall.wav"), "/p2", "/i", "/a"};
    if (*c.option) args.push_back(c.option);
    std::string live;
    const host::SessionResult r = run(args, &live, c.terminal);
    EXPECT_EQ(r.status, 2) << c.option;
    EXPECT_EQ(withoutSummary(r.err), "") << c.option;
    // The summary comes after the progress line is cleared.
    EXPECT_EQ(live.substr(live.size() - r.err.size()), r.err) << c.option;
    live = withoutSummary(live);
    if (!c.shown) {
      EXPECT_EQ(live, "") << c.option << c.terminal;
      continue;
    }
    const std::string first = "\r  0% 0:00 of 0:20 scanned, 0 coincidences";
    EXPECT_EQ(live.substr(0, first.size()), first) << live;
    EXPECT_EQ(live.find('\n'), std::string::npos) << live;
    // The end: the last line shown, blanked out.
    const size_t clearAt = live.rfind('\r', live.size() - 2);
    ASSERT_NE(clearAt, std::string::npos);
    const std::string clear = live.substr(clearAt);
    EXPECT_EQ(clear.find_first_not_of(' ', 1), clear.size() - 1) << clear;
    const size_t lastAt = live.rfind('\r', clearAt - 1);
    std::string last = live.substr(lastAt + 1, clearAt - lastAt - 1);
    last.erase(last.find_last_not_of(' ') + 1);
    EXPECT_EQ(clear.size(), last.size() + 2) << live;
    EXPECT_NE(last.find("scanned"), std::string::npos) << live;
  }
}

// After a lone "--" every argument is the program's: one that looks like
// --events= opens no event record, even when a host error ends the options.
TEST_F(CompareEndToEnd, AnArgumentAfterTheEndOfTheHostOptionsOpensNoEventRecord) {
  const host::SessionResult r = run({"--speaker=x.mp3", "--", option("--events=", "ev.jsonl")});

  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(exists("ev.jsonl"));
}
