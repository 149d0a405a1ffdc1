// Every kernel a run can be served by gives the same run: the same listing
// and the same check files, whichever EV_KERNEL forces.
#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string_view>

#include "e2e_compare_fixture.h"
#include "engine/kernels.h"
#include "pc/kernel_names.h"

namespace {

struct RunOutput {
  std::string listing;  // with its time stamps taken out
  std::vector<std::vector<int16_t>> checks;
  std::string events;  // the coincidences, with their host times taken out
  std::string kernel;  // as the start record names it
};

class KernelEndToEnd : public CompareEndToEnd {
 protected:
  void TearDown() override {
    ::unsetenv("EV_KERNEL");
    CompareEndToEnd::TearDown();
  }

  RunOutput runWith(const std::string& kernel, const std::vector<std::string>& selection) {
    ::setenv("EV_KERNEL", kernel.c_str(), 1);
    std::filesystem::remove_all(path("checks"));
    std::filesystem::remove(path("listing.lst"));
    std::filesystem::remove(path("events.jsonl"));
    std::vector<std::string> args = {lineIn("hall.wav"), option("--events=", "events.jsonl")};
    args.insert(args.end(), selection.begin(), selection.end());
    args.insert(args.end(), {"/i", "/c"});
    const host::SessionResult r = run(args);
    EXPECT_EQ(r.status, 0) << kernel << ": " << r.err;
    RunOutput out;
    const std::regex stamp(R"([ 12][0-9]:[0-5][0-9]  [ 1-3][0-9] [A-Z][a-z]{2} [0-9]{4})");
    const std::regex checkName(R"(\\[0-9A-Z]{8}\.wav)");
    out.listing = std::regex_replace(std::regex_replace(readFile("listing.lst"), stamp, "TIME"),
                                     checkName, "\\NAME.wav");
    for (const std::string& folder : filesIn("checks")) {
      for (const std::string& file : filesIn("checks/" + folder))
        out.checks.push_back(fileSamples("checks/" + folder + "/" + file));
    }
    // A check file's name is the machine's clock minute, which starts at the
    // host's: two runs that straddle a minute apart name (and so list) the
    // same files in another order.
    std::sort(out.checks.begin(), out.checks.end());
    std::istringstream lines(readFile("events.jsonl"));
    const std::regex hostTime(R"re("(host_)?time":"[^"]*")re");
    const std::regex checkFile(R"re("check_file":"[^"]*")re");
    const std::regex kernelField(R"re("kernel":"([a-z0-9]+)")re");
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, kernelField)) out.kernel = m[1];
      if (line.find("\"coincidence\"") == std::string::npos) continue;
      out.events +=
          std::regex_replace(std::regex_replace(line, hostTime, ""), checkFile, "") + "\n";
    }
    return out;
  }
};

TEST_F(KernelEndToEnd, EveryKernelGivesTheSameListingAndCheckFiles) {
  // A clock that counts no host time: in fast time a check file holds the
  // ring as far as the capture got while the block was computed, which a
  // busy host can move by a block.
  clockMode_ = pc::ClockMode::Manual;
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(24.0, {{2, 5.0}, {1, 12.0}, {3, 18.0}}));
  // Every forcing name whose kernel this host can run.
  std::vector<std::string> kernels;
  for (std::string_view name : pc::kKernelNames)
    if (kernelOf(kernelNamed(name), 1)) kernels.emplace_back(name);
  for (const std::vector<std::string>& selection :
       {std::vector<std::string>{"/p2"}, std::vector<std::string>{}}) {
    const std::string what = selection.empty() ? "all patterns" : selection[0];
    const RunOutput first = runWith(kernels[0], selection);
    EXPECT_EQ(first.kernel, kernels[0]) << what;
    EXPECT_FALSE(first.checks.empty()) << what << ": the run found nothing to compare by";
    EXPECT_NE(first.events, "") << what;
    for (size_t k = 1; k < kernels.size(); ++k) {
      const RunOutput other = runWith(kernels[k], selection);
      EXPECT_EQ(other.kernel, kernels[k]) << what;
      EXPECT_EQ(other.listing, first.listing) << what << ": " << kernels[k];
      EXPECT_EQ(other.checks, first.checks) << what << ": " << kernels[k];
      EXPECT_EQ(other.events, first.events) << what << ": " << kernels[k];
    }
  }
}

// --show-kernel names the kernel on standard error; without it, nothing.
TEST_F(KernelEndToEnd, ShowKernelNamesItOnStandardError) {
  plantDemoPatterns();
  writeRecording("hall.wav", demo::recording(4.0, {}));
  ::setenv("EV_KERNEL", "portable", 1);
  const host::SessionResult shown = run({lineIn("hall.wav"), "--show-kernel", "/p1,3", "/i"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(withoutSummary(shown.err), "echovane: the portable kernel counts 2 patterns\n");
  const host::SessionResult quiet = run({lineIn("hall.wav"), "/p1,3", "/i"});
  EXPECT_EQ(withoutSummary(quiet.err), "");
}

TEST_F(KernelEndToEnd, AMisspeltKernelIsAHostError) {
  ::setenv("EV_KERNEL", "fftw", 1);
  const host::SessionResult r = run({"/i"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "echovane: EV_KERNEL=fftw: not auto, fft, avx2 or portable\n");
}

}  // namespace
