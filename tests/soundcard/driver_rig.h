// The program's driver on a machine under the test's own clock, with a
// tape on the line input and spies that sit in front of the card's ports
// or the interrupt controllers, logging what the driver does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "frame/program.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/sound_blaster.h"
#include "soundcard/dsp.h"

namespace driver {

// Sample i of the line input is tapeSample(i); the tape moves only as the
// card reads it.
inline int16_t tapeSample(uint64_t i) {
  return static_cast<int16_t>(i * 2654435761u >> 16);
}

class Tape : public pc::AudioSource {
 public:
  void read(int16_t* out, size_t count) override {
    for (size_t i = 0; i < count; ++i) out[i] = tapeSample(position++);
  }
  uint64_t position = 0;
};

struct PortAccess {
  uint16_t offset;
  uint8_t value;
  bool write;
  bool interruptsEnabled;
};

// In front of the card: logs every access, can stand in for mixer
// registers, and can feed the DSP read port bytes of its own.
class CardSpy : public pc::PortDevice {
 public:
  CardSpy(pc::Machine& m, pc::SoundBlaster* card) : machine_(m), card_(card) {}
  uint8_t read(uint16_t offset) override {
    uint8_t value = 0xFF;  // a floating ISA bus
    if (offset == 0x05 && mixerOverrides.count(index_)) {
      value = mixerOverrides[index_];
    } else if (offset == 0x0E && !fedBytes.empty()) {
      value = 0x80;
    } else if (offset == 0x0A && !fedBytes.empty()) {
      value = fedBytes.front();
      fedBytes.erase(fedBytes.begin());
    } else if (offset == 0x0C && writeAlwaysBusy) {
      value = 0x80;
    } else if (card_) {
      value = card_->readPort(offset);
    }
    log.push_back({offset, value, false, machine_.interruptFlag()});
    return value;
  }
  void write(uint16_t offset, uint8_t value) override {
    if (offset == 0x04) index_ = value;
    log.push_back({offset, value, true, machine_.interruptFlag()});
    if (card_) card_->writePort(offset, value);
  }
  // (index, value) of every mixer data write, in order.
  std::vector<std::pair<uint8_t, uint8_t>> mixerWrites() const {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    uint8_t index = 0;
    for (const PortAccess& a : log) {
      if (a.write && a.offset == 0x04) index = a.value;
      if (a.write && a.offset == 0x05) out.emplace_back(index, a.value);
    }
    return out;
  }
  size_t writesTo(uint16_t offset) const {
    size_t n = 0;
    for (const PortAccess& a : log) n += a.write && a.offset == offset;
    return n;
  }

  std::map<uint8_t, uint8_t> mixerOverrides;
  std::vector<uint8_t> fedBytes;
  bool writeAlwaysBusy = false;
  std::vector<PortAccess> log;

 private:
  pc::Machine& machine_;
  pc::SoundBlaster* card_;
  uint8_t index_ = 0;
};

// In front of one interrupt controller: logs the writes.
class PicSpy : public pc::PortDevice {
 public:
  PicSpy(pc::Pic& pic, std::vector<std::pair<uint16_t, uint8_t>>& log, uint16_t base)
      : pic_(pic), log_(log), base_(base) {}
  uint8_t read(uint16_t offset) override {
    return pic_.readPort(static_cast<uint16_t>(base_ + offset));
  }
  void write(uint16_t offset, uint8_t value) override {
    log_.emplace_back(static_cast<uint16_t>(base_ + offset), value);
    pic_.writePort(static_cast<uint16_t>(base_ + offset), value);
  }

 private:
  pc::Pic& pic_;
  std::vector<std::pair<uint16_t, uint8_t>>& log_;
  uint16_t base_;
};

class DriverTest : public ::testing::Test {
 protected:
  // A manual clock: the machine moves only as the driver polls and idles,
  // so every run is the same.
  void build(pc::MachineConfig config = {}) {
    config.clockMode = pc::ClockMode::Manual;
    config.mmx = true;
    auto tape = std::make_unique<Tape>();
    tape_ = tape.get();
    host_.inputs[static_cast<size_t>(pc::CardInput::LineIn)] = std::move(tape);
    machine_ = std::make_unique<pc::Machine>(config, host_);
    program_ = std::make_unique<Program>(*machine_);
    allocateSoundBuffers(*program_);
  }
  // The card's resources as detection finds them on this machine.
  void detect() {
    ASSERT_TRUE(probeCard(p()));
    ASSERT_TRUE(readDspVersion(p()));
    ASSERT_TRUE(readIrqSetup(p()));
    ASSERT_TRUE(readDmaSetup(p()));
  }
  // A spy over the card's 16 ports at `base`, passing on to the card when
  // it sits there.
  CardSpy& spyOnCard(uint16_t base, bool card = true) {
    spies_.push_back(
        std::make_unique<CardSpy>(*machine_, card ? &machine_->soundBlaster() : nullptr));
    machine_->mapPorts(base, static_cast<uint16_t>(base + 15), *spies_.back());
    return *spies_.back();
  }
  void spyOnPics() {
    picSpies_.push_back(std::make_unique<PicSpy>(machine_->pic(), picWrites_, 0x20));
    picSpies_.push_back(std::make_unique<PicSpy>(machine_->pic(), picWrites_, 0xA0));
    machine_->mapPorts(0x20, 0x21, *picSpies_[0]);
    machine_->mapPorts(0xA0, 0xA1, *picSpies_[1]);
  }
  // Idles until `done` holds, failing after a generous bound.
  template <class Done>
  bool idleUntil(Done done, int passes = 200000) {
    while (!done()) {
      if (--passes == 0) return false;
      machine_->idle();
    }
    return true;
  }

  Program& p() { return *program_; }
  pc::Machine& m() { return *machine_; }

  pc::HostInterfaces host_;
  Tape* tape_ = nullptr;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Program> program_;
  std::vector<std::unique_ptr<CardSpy>> spies_;
  std::vector<std::unique_ptr<PicSpy>> picSpies_;
  std::vector<std::pair<uint16_t, uint8_t>> picWrites_;
};

}  // namespace driver
