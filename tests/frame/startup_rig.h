// The program in-process on a machine in fast time, headless, with a
// temporary working directory: what it leaves on the 80x25 text screen, its
// exit code, and the card's vector and mixer before and after.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/program.h"
#include "pc/clock.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"
#include "pc/sound_blaster.h"
#include "tests/forced_kernel.h"

class CountingSink : public pc::AudioSink {
 public:
  void write(const int16_t*, size_t count) override { samples += count; }
  size_t samples = 0;
};

class StartupRig : public ::testing::Test {
 protected:
  void TearDown() override {
    events_.clear();
    program_.reset();
    machine_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void build(pc::MachineConfig config = {}) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "ev_frame_";
    name.append(info->name());
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    name.push_back('_');
    name.append(std::to_string(::getpid()));
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    host_.workingDirectory = dir_.string();
    auto speaker = std::make_unique<CountingSink>();
    speaker_ = speaker.get();
    host_.speaker = std::move(speaker);
    config.clockMode = pc::ClockMode::Fast;
    if (!config.mmx) config.mmx = true;
    forceKernelFromEnvironment(config);
    machine_ = std::make_unique<pc::Machine>(config, host_);
    program_ = std::make_unique<Program>(*machine_);
    // A mixer and a vector of the machine's own, that the program must give back.
    if (config.sbBase) {
      machine_->soundBlaster().writePort(0x04, 0x3C);
      machine_->soundBlaster().writePort(0x05, 0x15);
    }
  }

  // Something that happens at a time of the machine's clock.
  void at(double seconds, std::function<void()> action) {
    events_.push_back(std::make_unique<pc::Clock::Event>(machine_->clock(), std::move(action)));
    events_.back()->schedule(machine_->clock().now() +
                             static_cast<uint64_t>(seconds * pc::kPitInputHz));
  }

  std::array<uint8_t, 67> mixer() const {
    std::array<uint8_t, 67> regs{};
    for (uint8_t r = 0x04; r <= 0x46; ++r) regs[r - 4] = machine_->soundBlaster().mixerRegister(r);
    return regs;
  }

  // Runs the program to its end; answers the exit code.
  uint8_t run(const std::string& tail) {
    vectorAtStart_ = machine_->vector(cardVector());
    mixerAtStart_ = mixer();
    machine_->setCommandTail(tail);
    try {
      runProgram(*program_);
    } catch (const pc::Terminated& end) {
      return end.code;
    }
    ADD_FAILURE() << "runProgram returned";
    return 0xFF;
  }

  uint8_t cardVector() const {
    const auto& irq = machine_->config().irq;
    const uint8_t line = irq ? *irq : 5;
    return static_cast<uint8_t>(line < 8 ? 0x08 + line : 0x70 + line - 8);
  }

  // Row `row` of the text screen, trailing blanks dropped.
  std::string textRow(int row) const {
    std::string text;
    for (int c = 0; c < 80; ++c) {
      text.push_back(
          static_cast<char>(machine_->read8({0xB800, static_cast<uint16_t>(2 * (80 * row + c))})));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  uint8_t attribute(int row, int column) const {
    return machine_->read8({0xB800, static_cast<uint16_t>(2 * (80 * row + column) + 1)});
  }

  Program& p() { return *program_; }
  pc::Machine& m() { return *machine_; }

  std::filesystem::path dir_;
  pc::HostInterfaces host_;
  CountingSink* speaker_ = nullptr;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Program> program_;
  std::vector<std::unique_ptr<pc::Clock::Event>> events_;
  pc::FarPtr vectorAtStart_;
  std::array<uint8_t, 67> mixerAtStart_{};
};
