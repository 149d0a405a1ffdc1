/*
 * Gives each library test a fresh temporary folder, a machine in fast clock mode whose working
 * directory is that folder, and a program built on the machine. Tests name files the DOS way, and
 * the helpers turn those names into host paths, so a test can plant a file before the program runs
 * and inspect it afterwards. Key presses come from an event on the machine's own clock, and screen
 * text is read straight from video memory.
 */
#include "tests/library/library_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "library/pattern_file.h"
#include "library/pattern_library.h"
#include "pc/dos_paths.h"
#include "pc/keyboard_bios.h"
#include "tests/forced_kernel.h"

namespace fs = std::filesystem;

// Copies exactly kTimeStampLength bytes with no check, so a shorter string would be read past its
// end.
TimeStamp makeStamp(const char* eighteen) {
  TimeStamp t;
  std::memcpy(t.text.data(), eighteen, kTimeStampLength);
  return t;
}

// The text must fit in the cells and its length in a byte; neither is checked here.
Remark makeRemark(const std::string& text) {
  Remark r;
  r.length = static_cast<uint8_t>(text.size());
  std::memcpy(r.cells.data(), text.data(), text.size());
  return r;
}

void LibraryTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  // Parameterised tests have slashes in their names, which would otherwise make nested folders.
  std::replace(name.begin(), name.end(), '/', '_');
  dir_ = fs::temp_directory_path() / ("echovane-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  host_.workingDirectory = dir_.string();
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Fast;
  config.mmx = true;
  forceKernelFromEnvironment(config);
  machine_ = std::make_unique<pc::Machine>(config, host_);
  program_ = std::make_unique<Program>(*machine_);
  allocateSoundBuffers(*program_);
  program_->hw.mmxPresent = 1;
}

// Takes things down in the reverse of their building, since the presser's event uses the machine's
// clock and the program refers to the machine.
void LibraryTest::TearDown() {
  presser_.reset();
  program_.reset();
  machine_.reset();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

fs::path LibraryTest::hostPath(const std::string& dosName) const {
  return pc::DosPaths(dir_.string()).resolveKeepingMissing(dosName);
}

void LibraryTest::writeHostFile(const std::string& dosName, const std::vector<uint8_t>& bytes) {
  const fs::path path = hostPath(dosName);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as empty; hostExists tells the two apart.
std::vector<uint8_t> LibraryTest::readHostFile(const std::string& dosName) const {
  std::ifstream in(hostPath(dosName), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string LibraryTest::readHostText(const std::string& dosName) const {
  const std::vector<uint8_t> bytes = readHostFile(dosName);
  return {bytes.begin(), bytes.end()};
}

bool LibraryTest::hostExists(const std::string& dosName) const {
  return fs::exists(hostPath(dosName));
}

std::vector<uint8_t> LibraryTest::patternBytes(const TimeStamp& created, const Remark& remark,
                                               const std::function<int16_t(size_t)>& sample) {
  std::vector<int16_t> samples(kPatternSamples);
  for (size_t i = 0; i < kPatternSamples; ++i) samples[i] = sample(i);
  const PatternFileBytes bytes = patternFileBytes(samples.data(), created, remark);
  return {bytes.begin(), bytes.end()};
}

void LibraryTest::plantPattern(PatternNumber n, const Remark& remark) {
  // The samples depend on the number, so planted patterns differ: for 2, sample 498 is 996 and
  // sample 499 wraps to 1.
  writeHostFile(std::string("patterns\\patt") + std::string(threeDigits(n).data(), 3) + ".wav",
                patternBytes(makeStamp("12:34   5 Jun 2024"), remark,
                             [n](size_t i) { return static_cast<int16_t>((i * n) % 997); }));
}

void LibraryTest::keepPressingEnter(uint16_t code) {
  presser_ = std::make_unique<pc::Clock::Event>(machine_->clock(), [this, code] {
    machine_->keyboard().pressKey(code);
    // Counting from the due time, not from now, keeps the presses 50 ms apart without drift.
    presser_->schedule(presser_->due() + pc::ticksFromMilliseconds(50));
  });
  presser_->schedule(machine_->clock().now() + pc::ticksFromMilliseconds(50));
}

// The action has to end in pc::Terminated; the key presses answer any wait on the way there and go
// on afterwards.
void LibraryTest::expectFileError(const std::function<void()>& action) {
  keepPressingEnter();
  try {
    action();
    ADD_FAILURE() << "the program went on after a file error";
  } catch (const pc::Terminated& end) {
    EXPECT_EQ(end.code, 0);
    const std::string message = "*** File I/O Error - Disk full or Write-Protected ! ***";
    EXPECT_EQ(textRow(12).substr(12, message.size()), message);
  }
}

std::string LibraryTest::textRow(uint8_t row) {
  std::string text;
  for (uint16_t column = 0; column < 80; ++column) {
    // Each cell is a character byte and an attribute byte, hence the doubling: row 12, column 12
    // is at offset 1944.
    text.push_back(static_cast<char>(
        machine_->read8({0xB800, static_cast<uint16_t>((row * 80 + column) * 2)})));
  }
  return text;
}
