// The whole program in-process, headless and in fast time, driven by a
// script: a counting tape on the line input whose every read is logged with
// the card's transfer, a speaker that keeps what it is sent, a temporary
// working directory, and screenshots read back for their cells.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/program.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"

// Sample i of the tape: every sample tells where it came from.
inline int16_t tapeSample(uint64_t i) {
  return static_cast<int16_t>(static_cast<uint16_t>(i * 3 + 1));
}

class TapeSource : public pc::AudioSource {
 public:
  struct Read {
    uint64_t first;  // tape position of the first sample read
    size_t count;
    uint32_t transferSamples;  // the DSP count of the transfer that read them
    bool input;
  };
  void read(int16_t* out, size_t count) override;
  pc::Machine* machine = nullptr;
  uint64_t position = 0;
  std::vector<Read> reads;
};

// Keeps what the card sends while it plays a pattern (an output transfer of
// 18,432 samples), apart from everything else it sends.
class KeepingSink : public pc::AudioSink {
 public:
  void write(const int16_t* samples, size_t count) override;
  pc::Machine* machine = nullptr;
  std::vector<int16_t> played;
  size_t otherSamples = 0;
};

class MenuE2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The machine as a test needs it; the default has MMX and a mouse.
  virtual void configure(pc::MachineConfig&) {}
  void TearDown() override;

  // Runs the program with the script until it ends; answers its exit code.
  // The script should end with a late "quit", so that a menu that does not
  // react still ends (by the user exit) and the test sees what is missing.
  uint8_t run(const std::string& script, const std::string& commandTail = "");

  std::filesystem::path hostPath(const std::string& dosName) const;
  bool hostExists(const std::string& dosName) const { return !hostPath(dosName).empty(); }
  std::vector<uint8_t> readHostFile(const std::string& dosName) const;
  // A valid pattern file for slot n, as the program writes it.
  void plantPattern(uint8_t n, const std::string& remark);

  // A shot taken by the script (its file name relative to the working directory).
  struct Shot {
    std::vector<uint8_t> pixels;  // 640 x height palette indices
    uint16_t height = 0;
  };
  Shot loadShot(const std::string& file) const;
  // Whether cell (row, column) of the shot shows `code` in `fore` on `back`.
  static ::testing::AssertionResult cellShows(const Shot& shot, int row, int column, uint8_t code,
                                              uint8_t fore, uint8_t back = 0);
  // Every character of `utf8` (converted to code page 866) from (row, column).
  static ::testing::AssertionResult textShows(const Shot& shot, int row, int column,
                                              const std::string& utf8, uint8_t fore,
                                              uint8_t back = 0);
  // The 80x25 text screen at the end, one string per row.
  std::string textRow(int row) const;

  // The first tape position read by a transfer of `samples` samples.
  std::optional<uint64_t> firstReadOfTransfer(uint32_t samples) const;

  std::filesystem::path dir_;
  pc::HostInterfaces host_;
  TapeSource* tape_ = nullptr;
  KeepingSink* speaker_ = nullptr;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Program> program_;
  std::vector<uint8_t> mixerAtStart_;
  Program& p() { return *program_; }
};
