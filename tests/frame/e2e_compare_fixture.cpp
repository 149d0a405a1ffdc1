/*
 * Gives each test a private directory, fills it with pattern files, recordings and scripts, runs
 * the program on it through host::runSession, and reads back what the run left there. SetUp makes
 * dir_, the state that the file helpers and run() share, so inputs have to be written before run()
 * and results read after it. The readers report missing files as empty results, while the screen
 * checks compare a decoded screenshot pixel by pixel with the font's own glyph bits.
 */
#include "e2e_compare_fixture.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>

#include "frame/program.h"
#include "host/png.h"
#include "host/session.h"
#include "library/pattern_file.h"
#include "pc/clock.h"
#include "ui/code_page.h"
#include "ui/font.h"

void CompareEndToEnd::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  // Parameterised tests have slashes in their names, which would otherwise split the directory
  // name into nested folders.
  std::replace(name.begin(), name.end(), '/', '-');
  dir_ = std::filesystem::temp_directory_path() /
         ("ev-e2e-" + name + "-" + std::to_string(::getpid()));
  // A process id can come round again, so leftovers under the same name are cleared first. The
  // patterns folder is made here because opening an ofstream does not create directories.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ / "patterns");
}

void CompareEndToEnd::TearDown() {
  std::error_code ignored;
  // A failed test keeps its directory and the files in it. The error_code overload keeps a failed
  // removal from throwing.
  if (!HasFailure()) std::filesystem::remove_all(dir_, ignored);
}

void CompareEndToEnd::plantPattern(uint8_t n, const std::vector<int16_t>& samples,
                                   std::string_view remark) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(samples.size(), kPatternSamples);
  Remark r;
  // Longer remarks are cut to kRemarkCells, so the copy stays inside the cells. Bytes go in as
  // given, with no code page conversion.
  r.length = static_cast<uint8_t>(std::min(remark.size(), kRemarkCells));
  std::copy_n(remark.begin(), r.length, r.cells.begin());
  TimeStamp created;
  constexpr std::string_view kCreated = "12:00   1 Jan 2001";
  std::copy(kCreated.begin(), kCreated.end(), created.text.begin());

  const PatternFileBytes bytes = patternFileBytes(samples.data(), created, r);
  char name[32];
  // The number is padded to three digits: 4 gives patterns/patt004.wav, and a uint8_t never needs
  // more than three.
  std::snprintf(name, sizeof name, "patterns/patt%03u.wav", n);
  std::ofstream out(dir_ / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

void CompareEndToEnd::plantDemoPatterns() {
  for (const demo::DemoSound& sound : demo::kSounds) {
    plantPattern(sound.number, demo::patternSamples(sound), sound.remark);
  }
}

void CompareEndToEnd::writeRecording(const std::string& name, const std::vector<int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = 6144;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path(name).c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // EXPECT rather than ASSERT, so that a short write is reported and the file is still closed.
  EXPECT_EQ(sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())),
            static_cast<sf_count_t>(samples.size()));
  ASSERT_EQ(sf_close(file), 0);
}

void CompareEndToEnd::writeText(const std::string& name, const std::string& text) {
  std::ofstream out(dir_ / name);
  out << text;
  ASSERT_TRUE(out.good());
}

host::SessionResult CompareEndToEnd::run(const std::vector<std::string>& args, std::string* liveErr,
                                         bool errIsTerminal, uint64_t quitAtSeconds) {
  host::SessionEnvironment env;
  // The lambda holds the caller's pointer, so the string must outlive the session.
  if (liveErr) env.liveErr = [liveErr](std::string_view text) { liveErr->append(text); };
  env.errIsTerminal = errIsTerminal;
  env.windowAllowed = false;
  env.handleSignals = false;
  env.devicesAllowed = captureDevice_;
  if (captureDevice_) env.captureDeviceAvailable = [] { return true; };
  env.workingDirectory = dir_.string();
  env.clockMode = clockMode_;
  env.hookTimeLimit = hookTimeLimit_;
  const host::ProgramEntry program = [quitAtSeconds](pc::Machine& machine) {
    // The event is declared before the program and so outlives it. It stays unscheduled when
    // quitAtSeconds is 0.
    pc::Clock::Event quit(machine.clock(), [&machine] { machine.requestQuit(); });
    if (quitAtSeconds) quit.schedule(pc::ticksFromSeconds(quitAtSeconds));
    auto p = std::make_unique<Program>(machine);
    runProgram(*p);
  };
  return host::runSession(args, program, env);
}

std::string CompareEndToEnd::readFile(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool CompareEndToEnd::exists(const std::string& name) const {
  return std::filesystem::exists(dir_ / name);
}

std::vector<std::string> CompareEndToEnd::filesIn(const std::string& folder) const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a folder that does not exist gives an empty list instead of an exception.
  // Subdirectories are listed too.
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<int16_t> CompareEndToEnd::fileSamples(const std::string& name) const {
  const std::string bytes = readFile(name);
  std::vector<int16_t> samples;
  if (bytes.size() != kPatternFileSize) return samples;
  for (size_t i = 0; i < kPatternSamples; ++i) {
    // Going through uint8_t stops a negative char from spreading its sign bits. Bytes FE FF give
    // 0xFFFE, which is -2.
    const auto lo = static_cast<uint8_t>(bytes[kSamplesOffset + 2 * i]);
    const auto hi = static_cast<uint8_t>(bytes[kSamplesOffset + 2 * i + 1]);
    samples.push_back(static_cast<int16_t>(lo | (hi << 8)));
  }
  return samples;
}

pc::Frame CompareEndToEnd::shot(const std::string& name) const {
  pc::Frame frame;
  const std::optional<std::string> error = host::readPng(path(name), frame);
  // The message is evaluated only on failure, when the optional holds a value.
  EXPECT_FALSE(error) << *error;
  return frame;
}

namespace {

::testing::AssertionResult cellsShow(const pc::Frame& frame, int firstLine, uint8_t row,
                                     uint8_t column, std::string_view utf8, uint8_t colour) {
  // The loop below counts converted cells, not UTF-8 bytes, so a box-drawing character advances
  // one column.
  const Cp866Text text = toCp866(utf8);
  for (uint16_t i = 0; i < text.length; ++i) {
    const uint8_t code = text.cells[i];
    for (int line = 0; line < 10; ++line) {
      const uint8_t bits = ui::kFont8x10[code * 10 + line];
      for (int b = 0; b < 8; ++b) {
        // Cells are 8 pixels wide and 10 lines high. With firstLine 337, row 9, column 48 covers x
        // 384 to 391 and y 427 to 436. The index is not checked, so the text must fit the frame.
        const int x = (column + i) * 8 + b;
        const int y = firstLine + row * 10 + line;
        // The highest bit is the leftmost pixel. Clear bits must be colour 0, so blanks in the
        // text are checked as well.
        const uint8_t want = (bits & (0x80 >> b)) ? colour : 0;
        const uint8_t got = frame.pixels[static_cast<size_t>(y) * frame.width + x];
        if (got != want) {
          return ::testing::AssertionFailure()
                 << "row " << int(row) << " column " << column + i << " (code " << int(code)
                 << ") line " << line << " pixel " << b << ": colour " << int(got) << ", want "
                 << int(want) << " for \"" << utf8 << "\"";
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult lowerAreaShows(const pc::Frame& frame, uint8_t row, uint8_t column,
                                          std::string_view utf8, uint8_t colour) {
  return cellsShow(frame, 337, row, column, utf8, colour);
}

::testing::AssertionResult screenShows(const pc::Frame& frame, uint8_t row, uint8_t column,
                                       std::string_view utf8, uint8_t colour) {
  return cellsShow(frame, 0, row, column, utf8, colour);
}

std::string withoutSummary(const std::string& err) {
  // A dot does not match a newline, so each match ends with its own line and takes the line break
  // with it.
  static const std::regex summary(R"(echovane: pattern [0-9]+ \(.*\): highest score .*\n)");
  return std::regex_replace(err, summary, "");
}
