// The record of events and the hook on every coincidence, end to end: the
// whole program in-process on recordings made here, its events read back
// from the file, its hooks run as real processes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e_compare_fixture.h"
#include "frame/program.h"

extern char** environ;

namespace {

constexpr size_t kBlock = 256;
constexpr size_t kPattern = 18432;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The raw JSON value of a top-level key of a one-line object (a number, a
// string with its quotes, an array).
std::string field(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  size_t end = at + tag.size();
  if (line[end] == '"') {
    for (++end; end < line.size() && line[end] != '"'; ++end)
      if (line[end] == '\\') ++end;
    ++end;
  } else if (line[end] == '[') {
    end = line.find(']', end) + 1;
  } else {
    end = line.find_first_of(",}", end);
  }
  return line.substr(at + tag.size(), end - at - tag.size());
}

std::vector<std::string> ofKind(const std::vector<std::string>& records, const std::string& kind) {
  std::vector<std::string> out;
  for (const std::string& r : records)
    if (field(r, "event") == "\"" + kind + "\"") out.push_back(r);
  return out;
}

// Pattern and block of each coincidence, in order.
std::vector<std::pair<std::string, std::string>> hits(const std::vector<std::string>& records) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& r : ofKind(records, "coincidence"))
    out.emplace_back(field(r, "pattern"), field(r, "block"));
  return out;
}

class EventsEndToEnd : public CompareEndToEnd {
 protected:
  std::vector<std::string> events() const { return lines(readFile("events.jsonl")); }
  std::string eventsOption() const { return option("--events=", "events.jsonl"); }

  // The whistle and the bell in turn, `count` sounds in all. (The horn would
  // match again at every turn of its vibrato.)
  std::vector<int16_t> manySounds(size_t count, double seconds) {
    std::vector<demo::Placement> placements;
    for (size_t i = 0; i < count; ++i)
      placements.push_back({static_cast<uint8_t>(1 + i % 2), 0.5 + 4.0 * i});
    return demo::recording(seconds, placements);
  }

  // Where a started executable's standard output and error go: a descriptor
  // of the test's, else a file (emptied), else the test's own.
  struct Streams {
    int outFd = -1;
    int errFd = -1;
    std::string outFile;
    std::string errFile;
  };
  // The build's echovane with `options`, in the working folder: its pid, or
  // 0 when it could not be started.
  pid_t spawnEchovane(const std::vector<std::string>& options, const Streams& streams) {
    const char* build = std::getenv("EV_BUILD_DIR");
    if (!build) return 0;
    std::vector<std::string> args = {std::string(build) + "/echovane"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    const auto redirect = [&actions](int target, int fd, const std::string& file) {
      if (fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd, target);
      else if (!file.empty())
        posix_spawn_file_actions_addopen(&actions, target, file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    };
    redirect(1, streams.outFd, streams.outFile);
    redirect(2, streams.errFd, streams.errFile);
    pid_t child = 0;
    if (posix_spawn(&child, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
      child = 0;
    posix_spawn_file_actions_destroy(&actions);
    return child;
  }

  // A hook script of the test's own, run with /bin/sh.
  std::string hookScript(const std::string& name, const std::string& body) {
    writeText(name, "#!/bin/sh\n" + body);
    return "--on-coincidence=/bin/sh '" + path(name) + "' '" + dir_.string() + "'";
  }
};

}  // namespace

// The file sample at which a check file's three seconds end in the input.
std::optional<size_t> checkFileEnd(const std::vector<int16_t>& saved,
                                   const std::vector<int16_t>& input) {
  if (saved.size() != kPattern) return std::nullopt;
  for (size_t end = kPattern; end <= input.size(); ++end)
    if (std::equal(saved.begin(), saved.end(), input.begin() + (end - kPattern))) return end;
  return std::nullopt;
}

// The bell's own three seconds, sample for sample, in a quiet room: a run
// from the start of the file (/i) records its start, then the coincidence,
// whose block b ends at file sample 256 (b + 1), as the check file written
// for it shows; a run started from the main menu begins where the menu's own
// capture left the tape, and its blocks count from there while the position
// stays the file's. (A block may arrive while the check file is written, so
// its three seconds may end one block later.)
TEST_F(EventsEndToEnd, ACoincidenceNamesItsBlockAndItsPlaceInTheFile) {
  plantDemoPatterns();
  std::vector<int16_t> input = demo::recording(14.0, {});
  const std::vector<int16_t> bell = demo::patternSamples(demo::kSounds[1]);
  constexpr size_t kAt = 6 * 6144;
  std::copy(bell.begin(), bell.end(), input.begin() + kAt);
  writeRecording("hall.wav", input);
  // Past the start-up sound into the menu; COMPARE and Enter start a run.
  writeText("menu.txt", "0.5 key Space\n1.5 key Right\n1.7 key Up\n2.0 key Enter\n");

  for (const bool fromMenu : {false, true}) {
    std::filesystem::remove(dir_ / "events.jsonl");
    std::filesystem::remove_all(dir_ / "checks");
    const host::SessionResult r =
        fromMenu ? run({eventsOption(), lineIn("hall.wav"), script("menu.txt"), "/c"})
                 : run({eventsOption(), lineIn("hall.wav"), "/i", "/c"});

    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> records = events();
    ASSERT_EQ(records.size(), 4u) << readFile("events.jsonl");
    const std::string& start = records[0];
    EXPECT_EQ(field(start, "event"), "\"start\"");
    EXPECT_EQ(field(start, "input"), "\"line-in\"");
    EXPECT_EQ(field(start, "source"), std::string("\"") + path("hall.wav") + "\"");
    EXPECT_EQ(field(start, "patterns"), R"j([{"number":1,"remark":"Rising whistle"},)j"
                                        R"j({"number":2,"remark":"Door bell (ding-dong)"},)j"
                                        R"j({"number":3,"remark":"Low horn"}])j");
    EXPECT_EQ(field(start, "threshold"), "31");
    EXPECT_EQ(field(start, "volume"), "22");

    const std::string& hit = records[1];
    EXPECT_EQ(field(hit, "event"), "\"coincidence\"");
    EXPECT_EQ(field(hit, "pattern"), "2");
    EXPECT_EQ(field(hit, "remark"), "\"Door bell (ding-dong)\"");
    const int score = std::stoi(field(hit, "score"));
    EXPECT_TRUE(score > 31 && score <= 54) << score;
    EXPECT_TRUE(std::regex_match(
        field(hit, "time"),
        std::regex(R"("[12]?[0-9]:[0-5][0-9] [1-3]?[0-9] [A-Z][a-z]{2} [0-9]{4}")")));
    EXPECT_TRUE(std::regex_match(
        field(hit, "host_time"),
        std::regex(
            R"("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3}Z")")));

    const size_t block = std::stoul(field(hit, "block"));
    const double position = std::stod(field(hit, "input_seconds")) * 6144;
    const auto end = static_cast<size_t>(std::lround(position));
    EXPECT_NEAR(position, static_cast<double>(end), 0.01) << "a whole sample";
    EXPECT_GT(end, kAt) << fromMenu;
    EXPECT_LE(end, kAt + kPattern) << fromMenu;
    if (fromMenu) {
      EXPECT_GT(end, (block + 1) * kBlock + 6144) << "the menu's capture had played over a second";
    } else {
      EXPECT_EQ(end, (block + 1) * kBlock);
    }
    const std::vector<std::string> checks = filesIn("checks/check002");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(field(hit, "check_file"),
              std::string("\"") + path("checks/check002/" + checks[0]) + "\"");
    const std::optional<size_t> saved =
        checkFileEnd(fileSamples("checks/check002/" + checks[0]), input);
    ASSERT_TRUE(saved) << "the check file holds three seconds of the input";
    EXPECT_TRUE(*saved == end || *saved == end + kBlock) << *saved << " " << end;

    EXPECT_EQ(field(records[2], "event"), "\"finish\"");
    // The scan's summary: the bell's highest score is its coincidence's or
    // above, and the bell is the only pattern heard.
    const std::string summary = field(records[3], "summary");
    const std::smatch bellSummary = [&summary] {
      std::smatch m;
      std::regex_search(
          summary, m,
          std::regex(R"re(\{"pattern":2,"remark":"Door bell \(ding-dong\)",)re"
                     R"re("highest_score":([0-9]+),"highest_input_seconds":([0-9.]+),)re"
                     R"re("coincidences":1\})re"));
      return m;
    }();
    ASSERT_FALSE(bellSummary.empty()) << summary;
    EXPECT_GE(std::stoi(bellSummary[1]), score);
    EXPECT_GT(std::stod(bellSummary[2]) * 6144, kAt);
    EXPECT_LE(std::stod(bellSummary[2]) * 6144, kAt + kPattern + kBlock);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '{'), 3) << summary;
    EXPECT_EQ(summary.find(R"("coincidences":1)"), summary.rfind(R"("coincidences":1)")) << summary;
    EXPECT_EQ(records[3], R"({"event":"exit","status":0,"reason":"quit","summary":)" + summary +
                              R"(,"host_time":)" + field(records[3], "host_time") +
                              R"(,"dropped":0})");
  }
}

// A scan ends at its file's end, the same way every time: twelve seconds,
// 288 whole blocks, at a threshold that almost every block passes; ten runs
// name the same coincidences, and none is in a block past the end.
TEST_F(EventsEndToEnd, TenRunsOfOneFileGiveTheSameEvents) {
  plantDemoPatterns();
  writeRecording("room.wav", manySounds(3, 12.0));
  constexpr size_t kBlocks = 12 * 6144 / kBlock;
  std::vector<std::pair<std::string, std::string>> first;
  for (int run = 0; run < 10; ++run) {
    std::filesystem::remove(dir_ / "events.jsonl");
    const host::SessionResult r = this->run({eventsOption(), lineIn("room.wav"), "/t1", "/i"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::pair<std::string, std::string>> got = hits(events());
    ASSERT_FALSE(got.empty());
    for (const auto& [pattern, block] : got) ASSERT_LT(std::stoul(block), kBlocks) << run;
    if (run == 0)
      first = got;
    else
      ASSERT_EQ(got, first) << "run " << run;
  }
  EXPECT_EQ(std::stoul(first.back().second), kBlocks - 1) << "the last block is scanned";
}

// One reason for each way out, each in the exit record, last in the file.
TEST_F(EventsEndToEnd, EveryWayOutHasItsReason) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string script;  // for the menu's keys
    int status;
    std::string reason;
  };
  plantDemoPatterns();
  writeRecording("bell.wav", demo::recording(8.0, {{2, 1.0}}));
  writeRecording("quiet.wav", demo::recording(4.0, {}));
  const std::vector<Case> cases = {
      {"auto-exit", {lineIn("bell.wav"), "/i", "/a"}, "", 2, "auto-exit"},
      {"user", {lineIn("quiet.wav"), "/i"}, "1.0 key Esc\n2.0 key Esc\n2.3 key Enter\n", 0, "user"},
      {"quit", {lineIn("quiet.wav"), "/i"}, "", 0, "quit"},
      {"file-error", {lineIn("bell.wav"), "/i"}, "", 0, "file-error"},
      {"usage", {lineIn("quiet.wav"), "/x"}, "", 0, "usage"},
      {"no-card", {"--machine=sb=none", lineIn("quiet.wav"), "/i"}, "", 0, "no-card"},
      {"old-dsp", {"--machine=dsp=3.02", lineIn("quiet.wav"), "/i"}, "", 0, "old-dsp"},
      {"irq", {"--machine=irq=none", lineIn("quiet.wav"), "/i"}, "", 0, "irq-not-configured"},
      {"dma", {"--machine=dma=none", lineIn("quiet.wav"), "/i"}, "", 0, "dma-not-configured"},
      {"missing-pattern", {lineIn("quiet.wav"), "/p9", "/i"}, "", 0, "missing-pattern"},
      {"host-error", {lineIn("missing.wav"), "/i"}, "", 2, "host-error"},
      {"bad-option", {"--speaker=x.mp3", "/i"}, "", 2, "host-error"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_ / "events.jsonl");
    std::filesystem::remove(dir_ / "listing.lst");
    if (c.name == "file-error") std::filesystem::create_symlink("/dev/full", dir_ / "listing.lst");
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), eventsOption());
    if (!c.script.empty()) {
      writeText("keys.txt", c.script);
      args.insert(args.begin(), script("keys.txt"));
    }

    const host::SessionResult r = run(args);

    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    const std::vector<std::string> records = events();
    ASSERT_FALSE(records.empty()) << c.name;
    EXPECT_EQ(ofKind(records, "exit").size(), 1u) << c.name;
    EXPECT_EQ(field(records.back(), "event"), "\"exit\"") << c.name;
    EXPECT_EQ(field(records.back(), "reason"), "\"" + c.reason + "\"")
        << c.name << readFile("events.jsonl") << r.out;
    EXPECT_EQ(field(records.back(), "status"), std::to_string(c.status)) << c.name;
    if (c.reason == "host-error") {
      EXPECT_EQ(records.size(), 1u) << c.name << ": nothing started";
      EXPECT_EQ("echovane: " + field(records.back(), "message").substr(1),
                r.err.substr(0, r.err.size() - 1) + "\"")
          << c.name << ": the message is standard error's";
    }
  }
}

// A refused pattern is named with the reason, and the exit record says the
// run was refused, never a comparison that heard nothing: whether /p names
// the refused slot, the default /p takes it in, or a key and the menu's exit
// follow the refusal. Only a run that compared ends as "quit".
TEST_F(EventsEndToEnd, ARefusalIsNeverNothingHeard) {
  plantDemoPatterns();
  plantPattern(4, std::vector<int16_t>(kPattern, 0), "Quiet");
  writeRecording("hall.wav", demo::recording(4.0, {}));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string script;  // for the keys after the refusal
    std::string reason;
  } cases[] = {
      {"named by /p", {"/p4,2", "/i"}, "", "refused"},
      {"default /p", {"/i"}, "", "refused"},
      {"menu's exit after it",
       {"/p2,4", "/i"},
       "1.0 key Space\n2.0 key Esc\n2.3 key Enter\n",
       "refused"},
      {"nothing heard", {"/p2", "/i"}, "", "quit"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "events.jsonl");
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {eventsOption(), lineIn("hall.wav")});
    if (!c.script.empty()) {
      writeText("keys.txt", c.script);
      args.insert(args.begin(), script("keys.txt"));
    }

    const host::SessionResult r = run(args);

    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const std::vector<std::string> records = events();
    ASSERT_FALSE(records.empty()) << c.name;
    const std::string& exit = records.back();
    EXPECT_EQ(field(exit, "reason"), "\"" + c.reason + "\"") << c.name << ": " << exit;
    const std::vector<std::string> refusals = ofKind(records, "refused");
    if (c.reason == "quit") {
      EXPECT_TRUE(refusals.empty()) << c.name;
      EXPECT_NE(exit.find(R"("reason":"quit","summary")"), std::string::npos)
          << c.name << ": no pattern named: " << exit;
      continue;
    }
    ASSERT_EQ(refusals.size(), 1u) << c.name << ": " << readFile("events.jsonl");
    EXPECT_EQ(field(refusals[0], "pattern"), "4") << c.name;
    EXPECT_EQ(field(refusals[0], "remark"), "\"Quiet\"") << c.name;
    EXPECT_EQ(field(refusals[0], "reason"), "\"not acceptable\"") << c.name;
    EXPECT_EQ(field(refusals[0], "accepted_zero_bits"), "[8732,9699]") << c.name;
    EXPECT_GT(std::stoi(field(refusals[0], "zero_bits")), 9699) << c.name;
    EXPECT_EQ(field(exit, "pattern"), "4") << c.name;
    EXPECT_EQ(field(exit, "zero_bits"), field(refusals[0], "zero_bits")) << c.name;
  }
}

// The hook gets the event in its environment and, as the record's own line,
// on its standard input. The remark is full of what a shell would act on,
// and arrives as plain text: nothing else runs. A Cyrillic remark arrives in
// UTF-8.
TEST_F(EventsEndToEnd, TheHookGetsTheEventAndNothingElseRuns) {
  const std::string nasty = "`touch a`;$(touch b)|touch c&\"\\'";
  plantPattern(2, demo::patternSamples(demo::kSounds[1]), nasty);
  // "Звонок" in code page 866.
  plantPattern(1, demo::patternSamples(demo::kSounds[0]), "\x87\xA2\xAE\xAD\xAE\xAA");
  writeRecording("hall.wav", demo::recording(12.0, {{2, 1.0}, {1, 6.0}}));
  const std::string hook = hookScript("hook.sh",
                                      "out=\"$1/hook-$ECHOVANE_PATTERN.txt\"\n"
                                      "env | grep '^ECHOVANE_' | sort > \"$out\"\n"
                                      "echo --- >> \"$out\"\n"
                                      "cat >> \"$out\"\n");

  const host::SessionResult r =
      run({eventsOption(), hook, lineIn("hall.wav"), "/p1,2", "/i", "/c"});

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withoutSummary(r.err), "");
  const std::vector<std::string> found = ofKind(events(), "coincidence");
  ASSERT_EQ(found.size(), 2u) << readFile("events.jsonl");
  EXPECT_EQ(field(found[0], "remark"), R"("`touch a`;$(touch b)|touch c&\"\\'")");
  EXPECT_EQ(field(found[1], "remark"), "\"Звонок\"");
  for (const std::string& hit : found) {
    const std::string n = field(hit, "pattern");
    const std::string remark = n == "2" ? nasty : "Звонок";
    const std::vector<std::string> checks = filesIn("checks/check00" + n);
    ASSERT_EQ(checks.size(), 1u);
    const std::string time = field(hit, "time");
    const std::vector<std::string> expected = {
        "ECHOVANE_CHECK_FILE=" + path("checks/check00" + n + "/" + checks[0]),
        "ECHOVANE_INPUT_SECONDS=" + field(hit, "input_seconds"),
        "ECHOVANE_PATTERN=" + n,
        "ECHOVANE_REMARK=" + remark,
        "ECHOVANE_SCORE=" + field(hit, "score"),
        "ECHOVANE_TIME=" + time.substr(1, time.size() - 2),
        "---",
        hit,
    };
    EXPECT_EQ(lines(readFile("hook-" + n + ".txt")), expected);
  }
  for (const char* made : {"a", "b", "c"}) EXPECT_FALSE(exists(made)) << made;
}

// A hook that does not end is ended at its time limit, with one line on
// standard error; the run goes on to its end.
TEST_F(EventsEndToEnd, AHangingHookIsEnded) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(8.0, {{2, 1.0}}));
  const std::string hook = hookScript("hang.sh", "echo $$ > \"$1/pid\"\nexec sleep 60\n");

  hookTimeLimit_ = std::chrono::milliseconds(300);
  const host::SessionResult r = run({eventsOption(), hook, lineIn("hall.wav"), "/i"});

  EXPECT_EQ(r.status, 0);
  const std::string block = field(ofKind(events(), "coincidence").at(0), "block");
  EXPECT_EQ(withoutSummary(r.err), "echovane: hook /bin/sh for pattern 2 at block " + block +
                                       ": still running after 0.3 s; ended\n");
  EXPECT_EQ(field(events().back(), "reason"), "\"quit\"");
  const pid_t pid = std::stoi(readFile("pid"));
  EXPECT_NE(kill(pid, 0), 0) << "the hook's process is gone";
}

// A failing hook is a line on standard error, and the run goes on.
TEST_F(EventsEndToEnd, AFailingHookIsOneLine) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(12.0, {{2, 1.0}, {1, 6.0}}));

  const host::SessionResult r =
      run({"--on-coincidence=/bin/sh -c 'exit 3'", lineIn("hall.wav"), "/i"});

  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(
      withoutSummary(r.err), std::regex("(echovane: hook /bin/sh for pattern [12] at block [0-9]+: "
                                        "exited with status 3\n){2}")))
      << r.err;
}

// A hook that cannot run is found at the start: exit 2 with one line, and
// no events file is made.
TEST_F(EventsEndToEnd, AHookThatCannotRunIsRefusedAtTheStart) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(12.0, {{2, 1.0}}));
  writeText("plain.sh", "#!/bin/sh\n");
  const struct {
    std::string program, line;
  } cases[] = {
      {"/no/such/hook", "/no/such/hook: no such file"},
      {path("plain.sh"), path("plain.sh") + ": not an executable file"},
      {dir_.string(), dir_.string() + ": not an executable file"},
      {"no-such-echovane-hook", "no-such-echovane-hook: not found on PATH"},
  };
  for (const auto& c : cases) {
    const host::SessionResult r =
        run({eventsOption(), "--on-coincidence=" + c.program + " x", lineIn("hall.wav"), "/i"});
    EXPECT_EQ(r.status, host::kHostErrorStatus) << c.program;
    EXPECT_EQ(r.err, "echovane: --on-coincidence: " + c.line + "\n");
    EXPECT_FALSE(exists("events.jsonl")) << c.program;
  }
}

// In fast time a scan finds its coincidences far faster than hooks end: the
// machine waits for a free place with its clock standing still, every hook
// runs, and the run's results are those of a run without hooks.
TEST_F(EventsEndToEnd, AFastScanRunsEveryHook) {
  plantDemoPatterns();
  writeRecording("hall.wav", manySounds(7, 29.0));
  const host::SessionResult plain = run({eventsOption(), lineIn("hall.wav"), "/i"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto expected = hits(events());
  ASSERT_EQ(expected.size(), 7u) << readFile("events.jsonl");
  std::filesystem::remove(dir_ / "events.jsonl");

  const std::string hook =
      hookScript("slow.sh", "sleep 0.4\necho \"$ECHOVANE_PATTERN\" >> \"$1/ran\"\n");
  const host::SessionResult r = run({eventsOption(), hook, lineIn("hall.wav"), "/i"});

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withoutSummary(r.err), "");
  EXPECT_EQ(hits(events()), expected);
  EXPECT_TRUE(ofKind(events(), "hook-skipped").empty());
  EXPECT_EQ(lines(readFile("ran")).size(), 7u);
}

// In real time hooks never hold the comparison up: with every hook hanging,
// the run still takes every block as it comes, and finds what a fast scan
// of the same file finds, block for block.
TEST_F(EventsEndToEnd, ARealTimeRunKeepsItsPaceWhileHooksHang) {
  plantDemoPatterns();
  writeRecording("hall.wav", manySounds(2, 8.0));
  const host::SessionResult fast = run({eventsOption(), lineIn("hall.wav"), "/i"});
  ASSERT_EQ(fast.status, 0) << fast.err;
  const auto expected = hits(events());
  ASSERT_EQ(expected.size(), 2u) << readFile("events.jsonl");
  std::filesystem::remove(dir_ / "events.jsonl");

  hookTimeLimit_ = std::chrono::milliseconds(1500);
  const host::SessionResult r = run(
      {"--real-time", eventsOption(), "--on-coincidence=/bin/sleep 60", lineIn("hall.wav"), "/i"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(hits(events()), expected);
  EXPECT_TRUE(
      std::regex_match(withoutSummary(r.err),
                       std::regex("(echovane: hook /bin/sleep for pattern [12] at block [0-9]+: "
                                  "still running after 1.5 s; ended\n){2}")))
      << r.err;
}

// The process itself, under signals. A real-time run answers SIGTERM as a
// quit request: the run finishes and the exit record says "quit". A program
// that cannot answer (its machine waits in fast time for a free place while
// four hooks hang) is ended 3 s after SIGTERM, or at a second one, killed by
// the signal, and the exit record says "forced".
TEST_F(EventsEndToEnd, SignalsEndTheProcess) {
  const char* build = std::getenv("EV_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  plantDemoPatterns();
  writeRecording("hall.wav", manySounds(5, 21.0));
  const std::string hook = hookScript("hang.sh", "echo $$ >> \"$1/pids\"\nexec sleep 60\n");
  const struct {
    const char* name;
    int signals;  // SIGTERMs sent, 0.2 s apart
    const char* reason;
    const char* err;
  } cases[] = {
      {"answered", 1, "quit", ""},
      {"unanswered", 1, "forced",
       "echovane: the program did not end within 3 s of the quit request (SIGTERM): ended\n"},
      {"twice", 2, "forced", "echovane: a second quit request (SIGTERM): ended\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "events.jsonl");
    std::filesystem::remove(dir_ / "pids");
    const bool answered = std::string(c.reason) == "quit";
    std::vector<std::string> args = {"--headless", eventsOption(), lineIn("hall.wav"), "/i"};
    if (answered)
      args.insert(args.begin() + 1, "--real-time");
    else
      args.insert(args.begin() + 1, hook);
    const pid_t child = spawnEchovane(args, {-1, -1, "/dev/null", path("stderr.txt")});
    ASSERT_NE(child, 0);
    // Answered: the run has started. Else four hooks run and the fifth
    // coincidence is recorded: the machine waits.
    auto ready = [&] {
      if (answered) return !ofKind(events(), "start").empty();
      return lines(readFile("pids")).size() == 4 && ofKind(events(), "coincidence").size() == 5;
    };
    for (int i = 0; i < 1000 && !ready(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ready()) << c.name << ": " << readFile("events.jsonl");
    for (int i = 0; i < c.signals; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(child, SIGTERM);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    const std::vector<std::string> records = events();
    EXPECT_EQ(field(records.back(), "event"), "\"exit\"") << c.name;
    EXPECT_EQ(field(records.back(), "reason"), std::string("\"") + c.reason + "\"") << c.name;
    if (answered) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(field(records.back(), "status"), "0");
      EXPECT_EQ(ofKind(records, "finish").size(), 1u);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.name << ": " << status;
      EXPECT_EQ(field(records.back(), "signal"), "\"SIGTERM\"") << c.name;
      EXPECT_EQ(field(records.back(), "status"), "143") << c.name;
    }
    EXPECT_EQ(withoutSummary(readFile("stderr.txt")), c.err) << c.name;
    for (const std::string& pid : lines(readFile("pids"))) kill(-std::stoi(pid), SIGKILL);
  }
}

// Standard output and error into a pipe whose reader has gone (`2>&1 | head
// -c 100` once head has had its bytes): what goes there is lost, and the run
// goes on to its listing's end and its exit record, and exits as it would.
TEST_F(EventsEndToEnd, AGoneStandardErrorLeavesTheRunWhole) {
  const char* build = std::getenv("EV_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  plantDemoPatterns();
  writeRecording("hall.wav", manySounds(5, 21.0));
  int gone[2];
  ASSERT_EQ(pipe(gone), 0);
  close(gone[0]);
  const pid_t child =
      spawnEchovane({"--headless", "--progress", eventsOption(), lineIn("hall.wav"), "/i", "/c"},
                    {gone[1], gone[1], "", ""});
  ASSERT_NE(child, 0);
  close(gone[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<std::string> records = events();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(field(records.back(), "event"), "\"exit\"");
  EXPECT_EQ(field(records.back(), "reason"), "\"quit\"");
  EXPECT_EQ(ofKind(records, "coincidence").size(), 5u);
  EXPECT_NE(readFile("listing.lst").find("Finish at"), std::string::npos);
}

// Waits on the host's side end with a quit request too. A FIFO input with no
// writer holds the opening: SIGTERM ends it as a quit, with the exit record
// (sent until the process ends, as one may come just before the wait).
TEST_F(EventsEndToEnd, AQuitRequestEndsTheWaitForAFifoInputsWriter) {
  const char* build = std::getenv("EV_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0644), 0);
  const pid_t child = spawnEchovane({"--headless", eventsOption(), lineIn("in.fifo"), "/i"},
                                    {-1, -1, "", path("stderr.txt")});
  ASSERT_NE(child, 0);
  for (int i = 0; i < 1000 && !exists("events.jsonl"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int status = 0;
  for (int i = 0; i < 50 && waitpid(child, &status, WNOHANG) == 0; ++i) {
    kill(child, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (kill(child, SIGKILL) == 0) waitpid(child, &status, 0);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<std::string> records = events();
  ASSERT_EQ(records.size(), 1u) << readFile("events.jsonl");
  EXPECT_EQ(field(records[0], "reason"), "\"quit\"");
  EXPECT_EQ(readFile("stderr.txt"),
            "echovane: quit request (SIGTERM) before the run started: nothing was run\n");
}

// A script's shot into a FIFO nobody reads is that shot's error, not a wait
// that holds the machine (and a quit request) for ever.
TEST_F(EventsEndToEnd, AShotIntoAFifoWithoutAReaderIsAnError) {
  plantDemoPatterns();
  writeRecording("hall.wav", manySounds(1, 6.0));
  ASSERT_EQ(mkfifo(path("shot.fifo").c_str(), 0644), 0);
  writeText("shot.txt", "1.0 shot " + path("shot.fifo") + "\n");
  std::atomic<bool> done{false};
  host::SessionResult r;
  std::thread session([&] {
    r = run({script("shot.txt"), eventsOption(), lineIn("hall.wav"), "/i"});
    done = true;
  });
  for (int i = 0; i < 1000 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended = done;
  // A reader for a moment lets a waiting open go.
  if (!ended) close(::open(path("shot.fifo").c_str(), O_RDONLY | O_NONBLOCK));
  session.join();
  ASSERT_TRUE(ended) << "the shot waited for a reader";
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("echovane: cannot write " + path("shot.fifo") + ": a FIFO with no reader\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(field(events().back(), "reason"), "\"quit\"");
}
