/*
 * Runs the whole program against a simulated machine and turns what it leaves behind into values a
 * test can check. SetUp wires a numbered tape and a recording speaker into the machine, and run()
 * then plays a script against the program until it ends. Both audio ends look up the card's
 * current transfer on every call, so each block is filed by what the card was doing at that
 * moment. Screenshots go out as PNG files during the run and are read back afterwards, pixel by
 * pixel against the font.
 */
#include "e2e_menu_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "charset/cp866.h"
#include "host/png.h"
#include "host/script.h"
#include "pc/dos_paths.h"
#include "pc/sound_blaster.h"
#include "pc/time_bios.h"
#include "pc/vga.h"
#include "tests/forced_kernel.h"
#include "ui/code_page.h"
#include "ui/font.h"

void TapeSource::read(int16_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = tapeSample(position + i);
  const pc::DspTransfer& transfer = machine->soundBlaster().dsp().transfer;
  // The position is logged before it advances, so a Read names its first sample: two reads of 100
  // log 0 and then 100.
  reads.push_back({position, count, transfer.blockSamples, transfer.input});
  position += count;
}

void KeepingSink::write(const int16_t* samples, size_t count) {
  const pc::DspTransfer& transfer = machine->soundBlaster().dsp().transfer;
  // All three conditions must hold; output of another block length, or sent with no transfer
  // active, is only counted.
  if (transfer.active && !transfer.input && transfer.blockSamples == 18432) {
    played.insert(played.end(), samples, samples + count);
  } else {
    otherSamples += count;
  }
}

void MenuE2eTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = std::filesystem::temp_directory_path() /
         ("ev_e2e_menu_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);

  auto tape = std::make_unique<TapeSource>();
  // Ownership moves to host_ on the next line, so the raw pointer is taken first and kept for the
  // tests.
  tape_ = tape.get();
  host_.inputs[static_cast<size_t>(pc::CardInput::LineIn)] = std::move(tape);
  auto speaker = std::make_unique<KeepingSink>();
  speaker_ = speaker.get();
  host_.speaker = std::move(speaker);
  host_.workingDirectory = dir_.string();

  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Fast;
  config.mmx = true;
  forceKernelFromEnvironment(config);
  // Runs after the defaults and before the machine is built, so an override has the last word on
  // the configuration.
  configure(config);
  machine_ = std::make_unique<pc::Machine>(config, host_);
  // The machine can only be handed over once it exists; both audio ends dereference this pointer
  // on every call.
  tape_->machine = machine_.get();
  speaker_->machine = machine_.get();
  program_ = std::make_unique<Program>(*machine_);

  // 27 May 2000, 16:13:05 local time: the creation texts read "16:13  27 May 2000".
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 4 mean May 2000.
  when.tm_year = 100;
  when.tm_mon = 4;
  when.tm_mday = 27;
  when.tm_hour = 16;
  when.tm_min = 13;
  when.tm_sec = 5;
  // A negative value lets mktime work out whether summer time applies in the host's zone.
  when.tm_isdst = -1;
  machine_->timeBios().setLocalTime(std::mktime(&when));
}

void MenuE2eTest::TearDown() {
  std::filesystem::remove_all(dir_);
}

uint8_t MenuE2eTest::run(const std::string& script, const std::string& commandTail) {
  // Register r lands at index r - 0x04, 67 entries in all, for comparison after the program has
  // ended.
  for (uint8_t r = 0x04; r <= 0x46; ++r) {
    mixerAtStart_.push_back(machine_->soundBlaster().mixerRegister(r));
  }
  std::vector<host::ScriptEvent> events;
  const auto error = host::parseScript(script, events);
  EXPECT_FALSE(error.has_value()) << *error;
  host::ScriptPlayer player(*machine_, events, [this](const std::string& file) {
    pc::Frame frame;
    machine_->vga().render(frame);
    return host::writePng((dir_ / file).string(), frame);
  });
  machine_->setCommandTail(commandTail);
  // Stays 0xFF if runProgram returns without throwing Terminated, which carries the real exit
  // code.
  uint8_t code = 0xFF;
  try {
    runProgram(*program_);
  } catch (const pc::Terminated& end) {
    code = end.code;
  }
  EXPECT_TRUE(player.errors().empty());
  return code;
}

std::filesystem::path MenuE2eTest::hostPath(const std::string& dosName) const {
  const std::optional<std::string> path = pc::DosPaths(dir_.string()).resolve(dosName);
  // An unresolvable name and a missing entry both give an empty path, which hostExists and
  // readHostFile take as absent.
  if (!path || !pc::hostEntryExists(*path)) return {};
  return *path;
}

std::vector<uint8_t> MenuE2eTest::readHostFile(const std::string& dosName) const {
  const auto path = hostPath(dosName);
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Low byte first: 0x1234 is stored as 34 12.
void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void MenuE2eTest::plantPattern(uint8_t n, const std::string& remark) {
  // Only the size and the fixed offsets matter to the program's reader.
  std::vector<uint8_t> bytes(37164, 0);
  // The samples fill bytes 44 to 36907, ahead of both text fields.
  for (size_t i = 0; i < 18432; ++i) put16(bytes, 44 + 2 * i, static_cast<uint16_t>(tapeSample(i)));
  const std::string created = "12:00   1 Jan 2000";
  std::copy(created.begin(), created.end(), bytes.begin() + 37084);
  std::copy(remark.begin(), remark.end(), bytes.begin() + 37112);
  // The last byte, at 37163, holds the remark's length in bytes, so a remark must fit in the 51
  // bytes before it.
  bytes.back() = static_cast<uint8_t>(remark.size());
  std::filesystem::create_directories(dir_ / "patterns");
  char name[16];
  std::snprintf(name, sizeof name, "patt%03u.wav", n);
  std::ofstream out(dir_ / "patterns" / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

MenuE2eTest::Shot MenuE2eTest::loadShot(const std::string& file) const {
  pc::Frame frame;
  const auto error = host::readPng((dir_ / file).string(), frame);
  EXPECT_FALSE(error.has_value()) << file << ": " << error.value_or("");
  Shot shot;
  shot.height = frame.height;
  shot.pixels.assign(frame.pixels.begin(), frame.pixels.begin() + 640 * frame.height);
  return shot;
}

::testing::AssertionResult MenuE2eTest::cellShows(const Shot& shot, int row, int column,
                                                  uint8_t code, uint8_t fore, uint8_t back) {
  // The pixel arithmetic below needs 48 rows of 10 lines, each 640 pixels wide.
  if (shot.height != 480) return ::testing::AssertionFailure() << "not a graphics shot";
  for (int line = 0; line < 10; ++line) {
    // Each glyph takes ten bytes, one per line, with the leftmost pixel in the high bit: code 65
    // starts at byte 650.
    const uint8_t bits = ui::kFont8x10[code * 10 + line];
    for (int i = 0; i < 8; ++i) {
      const uint8_t want = (bits & (0x80 >> i)) ? fore : back;
      const uint8_t got = shot.pixels[(row * 10 + line) * 640 + column * 8 + i];
      if (got != want) {
        return ::testing::AssertionFailure()
               << "cell (" << row << "," << column << ") line " << line << " pixel " << i << " is "
               << int(got) << ", want " << int(want) << " for code 0x" << std::hex << int(code);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult MenuE2eTest::textShows(const Shot& shot, int row, int column,
                                                  const std::string& utf8, uint8_t fore,
                                                  uint8_t back) {
  // Converting first gives one cell per character; the six Cyrillic letters of "привет" are twelve
  // bytes in UTF-8.
  const Cp866Text text = toCp866(utf8);
  for (uint16_t i = 0; i < text.length; ++i) {
    auto result = cellShows(shot, row, column + i, text.cells[i], fore, back);
    if (!result) return result << " in \"" << utf8 << "\"";
  }
  return ::testing::AssertionSuccess();
}

std::string MenuE2eTest::textRow(int row) const {
  std::string text;
  // Trailing blanks are cut afterwards, so a blank row gives an empty string.
  for (int column = 0; column < 80; ++column) {
    text += cp866ToUtf8(machine_->vga().textChar(row, column));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::optional<uint64_t> MenuE2eTest::firstReadOfTransfer(uint32_t samples) const {
  for (const TapeSource::Read& r : tape_->reads) {
    // Reads are logged in tape order, so the first match is the earliest position.
    if (r.input && r.transferSamples == samples) return r.first;
  }
  return std::nullopt;
}
