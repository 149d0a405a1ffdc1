// A card that never reports the end of a pattern transfer: recording and
// playing give up after a bounded wait, tell the user, and change nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frame/program.h"
#include "library/record_play.h"
#include "pc/clock.h"
#include "pc/host_interfaces.h"
#include "pc/keyboard_bios.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "soundcard/sound_state.h"
#include "ui/font.h"
#include "ui/screen.h"

namespace {

class SilentCard : public ::testing::Test {
 protected:
  static pc::MachineConfig silentConfig() {
    pc::MachineConfig config;
    config.clockMode = pc::ClockMode::Fast;
    config.irq = std::nullopt;  // the card moves samples but never interrupts
    config.mouse = false;
    return config;
  }

  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "patterns");
    host_.workingDirectory = dir_.string();
    machine_ = std::make_unique<pc::Machine>(silentConfig(), host_);
    p_ = std::make_unique<Program>(*machine_);
    Program& p = *p_;
    allocateSoundBuffers(p);
    // What the start-up report would have found on a card with its line.
    p.hw.basePort = 0x220;
    p.hw.dspMajor = 4;
    p.hw.dspMinor = 5;
    p.hw.irq = 5;
    p.hw.irqVector = 0x0D;
    p.hw.dma8 = 1;
    p.hw.dma16 = 5;
    setGraphicsScreen(p);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs `action` at `ms` of machine time from now.
  void at(uint64_t ms, std::function<void()> action) {
    events_.push_back(std::make_unique<pc::Clock::Event>(machine_->clock(), std::move(action)));
    events_.back()->schedule(machine_->clock().now() + pc::ticksFromMilliseconds(ms));
  }

  bool messageShown() {
    const std::string text = "Sound card gave no end of sound";
    const pc::Vga& vga = machine_->vga();
    for (size_t i = 0; i < text.size(); ++i) {
      for (int line = 0; line < 10; ++line) {
        const uint8_t bits = ui::kFont8x10[static_cast<uint8_t>(text[i]) * 10 + line];
        for (int b = 0; b < 8; ++b) {
          const int x = static_cast<int>((48 + i) * 8) + b;
          const int y = 470 + line;
          const uint8_t want = (bits & (0x80 >> b)) ? 12 : 0;
          if (vga.planePixel(static_cast<uint32_t>(y * 80 + x / 8), 7 - x % 8) != want)
            return false;
        }
      }
    }
    return true;
  }

  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("ev_silent_card_" + std::to_string(::getpid()));
  pc::HostInterfaces host_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Program> p_;
  std::vector<std::unique_ptr<pc::Clock::Event>> events_;
};

TEST_F(SilentCard, RecordingGivesUpWithinTwoSecondsOfTheBarAndKeepsTheSlot) {
  bool shownInTime = false;
  // The bar takes 3 s, the wait at most 2 s more: by 5.5 s the user is told.
  at(5500, [&] { shownInTime = messageShown(); });
  at(6000, [&] { machine_->keyboard().pressKey(0x1C0D); });
  at(20000, [&] { machine_->requestQuit(); });
  EXPECT_EQ(recordPattern(*p_, 7), RecordOutcome::Failed);
  EXPECT_TRUE(shownInTime);
  EXPECT_LT(machine_->clock().now(), pc::ticksFromMilliseconds(7000));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "patterns" / "patt007.wav"));
  EXPECT_FALSE(p_->library.patterns.exists.test(7));
  EXPECT_FALSE(messageShown()) << "the message is blanked after the key";
}

}  // namespace
