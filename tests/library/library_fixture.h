// A machine and a program in a temporary working directory, for the tests of
// the library's files. The host side of the directory is reached directly, so
// a test can plant files and look at what the program wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/program.h"
#include "library/library_state.h"
#include "pc/clock.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Program& p() { return *program_; }
  pc::Machine& machine() { return *machine_; }

  // Host side of a DOS name ("patterns\\patt007.wav"), found whatever its case.
  std::filesystem::path hostPath(const std::string& dosName) const;
  void writeHostFile(const std::string& dosName, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> readHostFile(const std::string& dosName) const;
  std::string readHostText(const std::string& dosName) const;
  bool hostExists(const std::string& dosName) const;

  // A complete pattern file as the program writes it: samples[i] = sample(i).
  static std::vector<uint8_t> patternBytes(const TimeStamp& created, const Remark& remark,
                                           const std::function<int16_t(size_t)>& sample);
  // A valid pattern file in slot n with a recognisable creation text.
  void plantPattern(PatternNumber n, const Remark& remark);

  // Presses a key (Enter unless told) every 50 ms of machine time, so that
  // prompts and the file error's "Press any key" are answered.
  void keepPressingEnter(uint16_t code = 0x1C0D);

  // Runs `action`, which must end the program through the file error: exit
  // code 0, the message on the text screen.
  void expectFileError(const std::function<void()>& action);
  // One row of the 80x25 text screen.
  std::string textRow(uint8_t row);

  std::filesystem::path dir_;
  pc::HostInterfaces host_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Program> program_;
  std::unique_ptr<pc::Clock::Event> presser_;
};

TimeStamp makeStamp(const char* eighteen);
Remark makeRemark(const std::string& text);
