// The whole program in-process, headless and in fast time, in a working
// directory of its own: patterns and recordings are made at test time from
// the demo's synthesised sounds, and a test looks at the exit status, the
// text screen, the files the run wrote and its screenshots.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/hooks.h"
#include "host/session.h"
#include "pc/host_interfaces.h"
#include "tools/demo_sounds.h"

class CompareEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Pattern n in patterns\pattNNN.wav with the given samples and remark.
  void plantPattern(uint8_t n, const std::vector<int16_t>& samples, std::string_view remark);
  // The demo's three patterns: 1 whistle, 2 bell, 3 horn.
  void plantDemoPatterns();
  // A 6144 Hz mono 16-bit WAV in the working directory.
  void writeRecording(const std::string& name, const std::vector<int16_t>& samples);
  void writeText(const std::string& name, const std::string& text);

  // `liveErr`: standard error as it comes (the progress line too), as if
  // it were a pipe, or a terminal with `errIsTerminal`. With `quitAtSeconds`
  // a quit request comes at that machine time, as a signal's would.
  host::SessionResult run(const std::vector<std::string>& args, std::string* liveErr = nullptr,
                          bool errIsTerminal = false, uint64_t quitAtSeconds = 0);

  std::string readFile(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The files in a directory of the working directory, by name.
  std::vector<std::string> filesIn(const std::string& folder) const;
  // The samples of a pattern-layout file (check or pattern file).
  std::vector<int16_t> fileSamples(const std::string& name) const;
  // A screenshot the script wrote.
  pc::Frame shot(const std::string& name) const;
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Host options naming a file of the working directory (host paths are the
  // process's own, not the program's DOS directory).
  std::string lineIn(const std::string& name) const { return option("--line-in=", name); }
  std::string script(const std::string& name) const { return option("--script=", name); }
  std::string option(std::string_view option, const std::string& name) const {
    std::string text(option);
    text.append(path(name));
    return text;
  }

  std::filesystem::path dir_;
  // The clock of the runs, when a test needs one that counts no host time.
  std::optional<pc::ClockMode> clockMode_;
  // The host has a capture device (a stand-in: none is ever opened for it).
  bool captureDevice_ = false;
  // How long a coincidence hook may run before it is ended.
  std::chrono::milliseconds hookTimeLimit_ = host::kHookTimeLimit;
};

// Whether cell (row, column) of the lower area of the compare screen (display
// memory row `row`, shown from screen line 337) shows `text` in `colour` on black.
::testing::AssertionResult lowerAreaShows(const pc::Frame& frame, uint8_t row, uint8_t column,
                                          std::string_view utf8, uint8_t colour);
// The same for a cell of the normal graphics screen (row r at line 10r).
::testing::AssertionResult screenShows(const pc::Frame& frame, uint8_t row, uint8_t column,
                                       std::string_view utf8, uint8_t colour);
// Standard error without the lines that sum up each pattern at the end of a
// file scan, for the tests about the other lines.
std::string withoutSummary(const std::string& err);
