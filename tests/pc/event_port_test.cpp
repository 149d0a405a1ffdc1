// The event port: what the machine adds to a coincidence the program
// reports (where its block ends in the input, a check file's host path), and
// that nothing is passed on while nobody listens.
#include "pc/event_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pc/clock.h"
#include "pc_rig.h"

namespace {

// A file's tape: it reports how far it has moved, as a file source does.
class FileTape : public rig::TapeSource {
 public:
  using TapeSource::TapeSource;
  uint64_t samplesPlayed() const override { return position(); }
};

class LiveTape : public rig::TapeSource {
 public:
  using TapeSource::TapeSource;
  bool live() const override { return true; }
};

class Collect : public pc::EventSink {
 public:
  void post(const pc::ProgramEvent& event, bool mayWait) override {
    events.push_back(event);
    waited.push_back(mayWait);
  }
  std::vector<pc::ProgramEvent> events;
  std::vector<bool> waited;
};

class EventPortTest : public ::testing::Test {
 protected:
  void build(std::unique_ptr<pc::AudioSource> mic) {
    host_.inputs[2] = std::move(mic);
    host_.events = &sink_;
    m_ = std::make_unique<pc::Machine>(rig::manualConfig(), host_);
    rig::applyMixer(*m_, 0x220, 0x01, 22);  // the microphone to the ADC
  }
  // A single-cycle recording of `samples`, run to its end, then the block
  // capture started: the tape has moved by `samples` before it.
  void captureAfter(uint16_t samples) {
    const uint32_t buffer = m_->allocate(0x10000, 0x10000);
    rig::programDma(*m_, 5, buffer, 2u * samples, 0x44);
    for (uint8_t b : {0x42, 0x18, 0x00, 0xB8, 0x10}) rig::dspWrite(*m_, 0x220, b);
    rig::dspWrite(*m_, 0x220, static_cast<uint8_t>(samples - 1));
    rig::dspWrite(*m_, 0x220, static_cast<uint8_t>((samples - 1) >> 8));
    m_->clock().advance(pc::ticksFromSeconds(2));
    rig::programDma(*m_, 5, buffer, 1024, 0x54);
    for (uint8_t b : {0x42, 0x18, 0x00, 0xBE, 0x10, 0xFF, 0x00}) rig::dspWrite(*m_, 0x220, b);
    m_->clock().advance(pc::ticksFromSeconds(1));
  }
  void report(pc::ProgramEvent::Kind kind, uint64_t block = 0, std::string checkFile = "") {
    pc::ProgramEvent event;
    event.kind = kind;
    event.input = pc::CardInput::Mic;
    event.block = block;
    event.checkFile = std::move(checkFile);
    m_->eventPort().report(event);
  }

  pc::HostInterfaces host_;
  Collect sink_;
  std::unique_ptr<pc::Machine> m_;
};

TEST_F(EventPortTest, ABlockEndsWhereTheFileTapeStoodAtTheCaptureStartPlusItsBlocks) {
  build(std::make_unique<FileTape>(rig::rampSamples(40000)));
  captureAfter(1000);
  report(pc::ProgramEvent::Kind::Start);
  report(pc::ProgramEvent::Kind::Coincidence, 3);

  ASSERT_EQ(sink_.events.size(), 2u);
  EXPECT_EQ(sink_.events[1].input, pc::CardInput::Mic);
  EXPECT_FALSE(sink_.events[1].liveInput);
  EXPECT_EQ(sink_.events[1].inputSamples, 1000u + 4 * 256);
  EXPECT_EQ(sink_.waited, (std::vector<bool>{true, true})) << "a clock of the test's own may wait";
}

TEST_F(EventPortTest, ALiveDeviceCountsFromTheRunsCapture) {
  build(std::make_unique<LiveTape>(rig::rampSamples(40000)));
  captureAfter(1000);
  report(pc::ProgramEvent::Kind::Start);
  report(pc::ProgramEvent::Kind::Coincidence, 3);

  ASSERT_EQ(sink_.events.size(), 2u);
  EXPECT_TRUE(sink_.events[1].liveInput);
  EXPECT_EQ(sink_.events[1].inputSamples, 4u * 256);
}

TEST_F(EventPortTest, ACheckFileIsNamedByItsHostPath) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ev-event-port-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "checks" / "check002");
  std::ofstream(dir / "checks" / "check002" / "12241103.wav") << "x";
  host_.workingDirectory = dir.string();
  build(std::make_unique<FileTape>(rig::rampSamples(100)));
  report(pc::ProgramEvent::Kind::Coincidence, 0, "CHECKS\\check002\\12241103.wav");

  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0].checkFile, (dir / "checks" / "check002" / "12241103.wav").string());
  std::filesystem::remove_all(dir);
}

TEST_F(EventPortTest, NobodyListening) {
  build(std::make_unique<FileTape>(rig::rampSamples(100)));
  host_.events = nullptr;
  EXPECT_FALSE(m_->eventPort().listening());
  report(pc::ProgramEvent::Kind::Finish);
  EXPECT_TRUE(sink_.events.empty());
}

}  // namespace
