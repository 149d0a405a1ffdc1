// Screenshots and the text screen written at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "charset/cp866.h"
#include "host/png.h"
#include "host/text_screen.h"
#include "pc/vga.h"
#include "pc/video_bios.h"

namespace {

pc::MachineConfig manualConfig() {
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Manual;
  return config;
}

// Only builds the name, with the process id in it so that test processes running side by side do
// not share a file; the caller removes the file.
std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("echovane_" + std::to_string(getpid()) + "_" + name))
      .string();
}

TEST(Png, AKnownPictureReadsBack) {
  pc::HostInterfaces interfaces;
  pc::Machine m(manualConfig(), interfaces);
  m.video().setMode(0x12);
  std::mt19937 random(7);
  // Mode 0x12 has one bit per pixel in each of four planes: 640 / 8 = 80 bytes a row, 480 rows.
  // The fixed seed gives the same picture on every run.
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < 80 * 480; ++i) m.vga().plane(p)[i] = static_cast<uint8_t>(random());
  pc::Frame frame;
  m.vga().render(frame);
  const std::string path = tempPath("known.png");
  ASSERT_EQ(host::writePng(path, frame), std::nullopt);
  pc::Frame back;
  ASSERT_EQ(host::readPng(path, back), std::nullopt);
  EXPECT_EQ(back.width, 640);
  EXPECT_EQ(back.height, 480);
  EXPECT_EQ(back.pixels, frame.pixels);
  std::filesystem::remove(path);

  // Both frames still hold the 640x480 picture, so a height of 400 shows that rendering and
  // reading replace the old size.
  m.video().setMode(0x03);
  m.vga().render(frame);
  ASSERT_EQ(host::writePng(path, frame), std::nullopt);
  ASSERT_EQ(host::readPng(path, back), std::nullopt);
  EXPECT_EQ(back.height, 400);
  std::filesystem::remove(path);
}

TEST(Png, AnUnwritablePathIsReported) {
  pc::Frame frame;
  const auto error = host::writePng("/nonexistent/dir/x.png", frame);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("/nonexistent/dir/x.png"), std::string::npos);
}

// A log that keeps the screen gets its lines, not the rows between them.
TEST(TextScreen, RowsWithoutTrailingBlanksNorEmptyRowsInUtf8) {
  pc::HostInterfaces interfaces;
  pc::Machine m(manualConfig(), interfaces);
  m.video().setMode(0x03);
  // A cell is two bytes, the character first, so row 2, column 3 lies at (2 * 80 + 3) * 2 = 326.
  // The attribute byte stays as the mode set it.
  auto put = [&](int row, int column, std::initializer_list<uint8_t> text) {
    for (uint8_t c : text) m.memory(pc::kTextLinear)[(row * 80 + column++) * 2] = c;
  };
  put(0, 0, {'E', 'c', 'h', 'o'});
  // The space inside the row is kept; the closing 0x00 and 0xFF count as blanks and are trimmed.
  put(2, 3, {0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2, ' ', 0xF2, 0xC9, 0xCD, 0xBB, 0x00, 0xFF});
  put(3, 79, {'!'});
  put(24, 0, {'E', 'n', 'd'});
  EXPECT_EQ(host::textScreenUtf8(m.vga()),
            "Echo\n"
            "   Привет ≥╔═╗\n" +
                std::string(79, ' ') + "!\nEnd\n");
  EXPECT_EQ(cp866ToUtf8(0x01), "☺");
  EXPECT_EQ(cp866ToUtf8(0xFC), "№");
  // Setting the mode again clears the text, and an empty screen gives no line at all.
  m.video().setMode(0x03);
  EXPECT_EQ(host::textScreenUtf8(m.vga()), "");
}

}  // namespace
