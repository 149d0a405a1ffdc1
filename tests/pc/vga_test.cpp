// The VGA through its ports and its window at A0000, as the program drives it.
#include "pc/vga.h"

#include <gtest/gtest.h>

#include <random>

#include "pc/clock.h"
#include "pc/mouse_driver.h"
#include "pc/rom_font.h"
#include "pc/video_bios.h"

namespace {

pc::MachineConfig manualConfig() {
  pc::MachineConfig config;
  config.clockMode = pc::ClockMode::Manual;
  return config;
}

class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override { m.video().setMode(0x12); }
  void gc(uint8_t index, uint8_t value) {
    m.out8(0x3CE, index);
    m.out8(0x3CF, value);
  }
  void mapMask(uint8_t value) {
    m.out8(0x3C4, 2);
    m.out8(0x3C5, value);
  }
  void crtc(uint8_t index, uint8_t value) {
    m.out8(0x3D4, index);
    m.out8(0x3D5, value);
  }
  uint8_t crtcRead(uint8_t index) {
    m.out8(0x3D4, index);
    return m.in8(0x3D5);
  }
  void attribute(uint8_t index, uint8_t value) {
    m.in8(0x3DA);
    m.out8(0x3C0, index);
    m.out8(0x3C0, value);
    m.out8(0x3C0, 0x20);
  }
  uint8_t readByte(uint16_t offset) { return m.read8({0xA000, offset}); }
  void writeByte(uint16_t offset, uint8_t value) { m.write8({0xA000, offset}, value); }
  uint8_t planeByte(int plane, uint16_t offset) { return m.vga().plane(plane)[offset]; }
  void setPlanes(uint16_t offset, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    m.vga().plane(0)[offset] = p0;
    m.vga().plane(1)[offset] = p1;
    m.vga().plane(2)[offset] = p2;
    m.vga().plane(3)[offset] = p3;
  }
  // The colour of memory pixel P (a pixel offset from address 0).
  uint8_t memoryPixel(uint32_t p) { return m.vga().planePixel((p / 8) & 0xFFFF, 7 - int(p % 8)); }

  pc::HostInterfaces host;
  pc::Machine m{manualConfig(), host};
};

TEST_F(VgaTest, WriteModeZeroWithSetResetColoursOnlyTheMaskedPixel) {
  setPlanes(100, 0xFF, 0x00, 0xFF, 0x00);  // colour 5 in all eight pixels
  // The pixel routine's sequence: write mode 0, set/reset enabled for all
  // planes, one bit in the bit mask, a read to load the latches, a write.
  m.out8(0x3CE, 5);
  m.out8(0x3CF, m.in8(0x3CF) & 0xFC);
  gc(1, 0x0F);
  gc(0, 0x0A);
  gc(8, 0x80 >> 3);
  (void)readByte(100);
  writeByte(100, 0x00);  // the data is replaced by set/reset
  EXPECT_EQ(planeByte(0, 100), 0xEF);
  EXPECT_EQ(planeByte(1, 100), 0x10);
  EXPECT_EQ(planeByte(2, 100), 0xEF);
  EXPECT_EQ(planeByte(3, 100), 0x10);
  EXPECT_EQ(memoryPixel(100 * 8 + 3), 0x0A);
  EXPECT_EQ(memoryPixel(100 * 8 + 2), 0x05);
}

TEST_F(VgaTest, WriteModeZeroHonoursMapMaskAndBitMaskWithTheLatches) {
  setPlanes(7, 0x0F, 0x0F, 0x0F, 0x0F);
  gc(8, 0xF0);
  mapMask(0x05);
  (void)readByte(7);
  writeByte(7, 0xAA);  // high nibble from the data, low nibble from the latches
  EXPECT_EQ(planeByte(0, 7), 0xAF);
  EXPECT_EQ(planeByte(1, 7), 0x0F);
  EXPECT_EQ(planeByte(2, 7), 0xAF);
  EXPECT_EQ(planeByte(3, 7), 0x0F);
  // Set/reset enabled for plane 2 only: plane 2 takes its set/reset bit.
  gc(1, 0x04);
  gc(0, 0x00);
  gc(8, 0xFF);
  mapMask(0x0F);
  writeByte(8, 0x3C);
  EXPECT_EQ(planeByte(0, 8), 0x3C);
  EXPECT_EQ(planeByte(1, 8), 0x3C);
  EXPECT_EQ(planeByte(2, 8), 0x00);
  EXPECT_EQ(planeByte(3, 8), 0x3C);
}

TEST_F(VgaTest, ReadMapSelectChoosesThePlaneARead) {
  setPlanes(500, 0x11, 0x22, 0x44, 0x88);
  const uint8_t expected[4] = {0x11, 0x22, 0x44, 0x88};
  for (uint8_t plane = 0; plane < 4; ++plane) {
    gc(4, plane);
    EXPECT_EQ(readByte(500), expected[plane]) << "plane " << int(plane);
  }
  EXPECT_EQ(m.vga().latches(), (std::array<uint8_t, 4>{0x11, 0x22, 0x44, 0x88}));
}

TEST_F(VgaTest, WriteModeOneCopiesAByteThroughTheLatches) {
  setPlanes(80 * 144 + 79, 0x81, 0x42, 0x24, 0x18);
  setPlanes(80 * 481 + 79, 0, 0, 0, 0);
  gc(5, 1);
  gc(8, 0x01);  // the bit mask does not act in write mode 1
  (void)readByte(80 * 144 + 79);
  writeByte(80 * 481 + 79, 0x00);
  gc(5, 0);
  EXPECT_EQ(planeByte(0, 80 * 481 + 79), 0x81);
  EXPECT_EQ(planeByte(1, 80 * 481 + 79), 0x42);
  EXPECT_EQ(planeByte(2, 80 * 481 + 79), 0x24);
  EXPECT_EQ(planeByte(3, 80 * 481 + 79), 0x18);
}

// The graphics controller as its rules read, one plane at a time: what a
// read answers (after loading the latches) and what a write leaves in plane i.
struct PlaneByPlane {
  uint8_t setReset, enableSetReset, colourCompare, dataRotate, readMapSelect, mode, dontCare,
      bitMask, mapMask;
  std::array<uint8_t, 4> latches;

  uint8_t read(const std::array<uint8_t, 4>& planes) {
    latches = planes;
    if ((mode & 0x08) == 0) return latches[readMapSelect & 3];
    uint8_t differs = 0;
    for (int i = 0; i < 4; ++i)
      if ((dontCare >> i) & 1) differs |= latches[i] ^ (((colourCompare >> i) & 1) ? 0xFF : 0x00);
    return static_cast<uint8_t>(~differs);
  }
  uint8_t write(int i, uint8_t value, uint8_t old) const {
    if (((mapMask >> i) & 1) == 0) return old;
    const int writeMode = mode & 3;
    if (writeMode == 1) return latches[i];
    const int count = dataRotate & 7;
    const auto rotated = static_cast<uint8_t>((value >> count) | (value << ((8 - count) & 7)));
    const auto spread = [](int bit) { return static_cast<uint8_t>(bit ? 0xFF : 0x00); };
    uint8_t data = writeMode == 0
                       ? (((enableSetReset >> i) & 1) ? spread((setReset >> i) & 1) : rotated)
                   : writeMode == 2 ? spread((value >> i) & 1)
                                    : spread((setReset >> i) & 1);
    uint8_t m = bitMask;
    if (writeMode == 3) {
      m &= rotated;
    } else {
      switch ((dataRotate >> 3) & 3) {
        case 1:
          data &= latches[i];
          break;
        case 2:
          data |= latches[i];
          break;
        case 3:
          data ^= latches[i];
          break;
        default:
          break;
      }
    }
    return static_cast<uint8_t>((data & m) | (latches[i] & ~m));
  }
};

TEST_F(VgaTest, EveryReadAndWriteModeFollowsThePlaneByPlaneRules) {
  std::mt19937 random(7);
  const auto byte = [&] { return static_cast<uint8_t>(random()); };
  for (int trial = 0; trial < 20000; ++trial) {
    PlaneByPlane ref{};
    ref.setReset = byte() & 0x0F;
    ref.enableSetReset = byte() & 0x0F;
    ref.colourCompare = byte() & 0x0F;
    ref.dataRotate = byte() & 0x1F;
    ref.readMapSelect = byte() & 0x03;
    ref.mode = byte() & 0x0B;
    ref.dontCare = byte() & 0x0F;
    ref.bitMask = byte();
    ref.mapMask = byte() & 0x0F;
    gc(0, ref.setReset);
    gc(1, ref.enableSetReset);
    gc(2, ref.colourCompare);
    gc(3, ref.dataRotate);
    gc(4, ref.readMapSelect);
    gc(5, ref.mode);
    gc(7, ref.dontCare);
    gc(8, ref.bitMask);
    mapMask(ref.mapMask);
    const auto from = static_cast<uint16_t>(random());
    const auto to = static_cast<uint16_t>(random());
    std::array<uint8_t, 4> fromPlanes{}, toPlanes{};
    for (auto& b : fromPlanes) b = byte();
    for (auto& b : toPlanes) b = byte();
    setPlanes(to, toPlanes[0], toPlanes[1], toPlanes[2], toPlanes[3]);
    setPlanes(from, fromPlanes[0], fromPlanes[1], fromPlanes[2], fromPlanes[3]);
    if (from == to) toPlanes = fromPlanes;
    const uint8_t answer = ref.read(fromPlanes);
    ASSERT_EQ(readByte(from), answer) << "trial " << trial;
    ASSERT_EQ(m.vga().latches(), ref.latches) << "trial " << trial;
    const uint8_t value = byte();
    writeByte(to, value);
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(planeByte(i, to), ref.write(i, value, toPlanes[i]))
          << "trial " << trial << " plane " << i << " write mode " << (ref.mode & 3);
  }
}

// A known picture: every plane byte random. The composed frame must show,
// above the split line, memory from the start address with the panning, and
// below it memory from address 0 without panning.
TEST_F(VgaTest, SplitScreenAndPanningCompose) {
  std::mt19937 random(12345);
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < pc::kPlaneSize; ++i)
      m.vga().plane(p)[i] = static_cast<uint8_t>(random());
  // enableSplitScreen and setScrollPosition(P) as the compare screen does.
  attribute(0x10, 0x21);
  crtc(0x18, 0x50);
  crtc(0x07, crtcRead(0x07) | 0x10);
  crtc(0x09, crtcRead(0x09) & ~0x40);
  const uint32_t P = 307840 + 637;
  crtc(0x0D, (P / 8) % 256);
  crtc(0x0C, (P / 8) / 256);
  attribute(0x13, P % 8);
  ASSERT_EQ(m.vga().crtc().lineCompare, 336);

  pc::Frame frame;
  m.vga().render(frame);
  ASSERT_EQ(frame.height, 480);
  int wrong = 0;
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      const uint32_t p = y <= 336 ? P + 640 * y + x : 640 * (y - 337) + x;
      if (frame.pixels[y * 640 + x] != memoryPixel(p)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);

  // Without pixel panning mode the lower part is panned too.
  attribute(0x10, 0x01);
  m.vga().render(frame);
  EXPECT_EQ(frame.pixels[400 * 640 + 0], memoryPixel(640 * 63 + P % 8));
}

TEST_F(VgaTest, ModeSetEndsSplitScreenAndScrolling) {
  crtc(0x18, 0x50);
  crtc(0x0C, 0x12);
  attribute(0x13, 3);
  m.vga().plane(3)[0] = 0x80;
  m.video().setMode(0x12);
  EXPECT_EQ(m.vga().crtc().lineCompare, 0x3FF);
  EXPECT_EQ(m.vga().crtc().startAddress, 0);
  EXPECT_EQ(m.vga().attribute().pelPanning, 0);
  EXPECT_EQ(m.vga().plane(3)[0], 0);  // memory cleared
  EXPECT_EQ(m.read16({0x40, 0x63}), 0x3D4);
}

TEST_F(VgaTest, ClearedPaletteSourceBlanksTheScreen) {
  setPlanes(0, 0xFF, 0xFF, 0xFF, 0xFF);
  m.in8(0x3DA);
  m.out8(0x3C0, 0x10);  // index written with bit 5 clear: the display is off
  m.out8(0x3C0, 0x01);
  pc::Frame frame;
  m.vga().render(frame);
  EXPECT_EQ(frame.pixels[0], 0);
  m.out8(0x3C0, 0x20);
  m.vga().render(frame);
  EXPECT_EQ(frame.pixels[0], 15);
}

TEST_F(VgaTest, ReadingInputStatusResetsTheAttributeFlipFlop) {
  m.in8(0x3DA);
  m.out8(0x3C0, 0x13);  // the next write would be data
  m.in8(0x3DA);         // back to index
  m.out8(0x3C0, 0x13);
  m.out8(0x3C0, 0x05);
  EXPECT_EQ(m.vga().attribute().pelPanning, 5);
}

// waitVerticalRetrace as the program writes it: wait while set, then until set.
uint64_t waitRetrace(pc::Machine& m) {
  while (m.in8(m.read16({0x40, 0x63}) + 6) & 0x08) m.idle();
  while (!(m.in8(m.read16({0x40, 0x63}) + 6) & 0x08)) m.idle();
  return m.clock().now();
}

TEST_F(VgaTest, VerticalRetraceComesAtTheModesFrameRate) {
  const uint64_t first = waitRetrace(m);
  const uint64_t second = waitRetrace(m);
  const uint64_t third = waitRetrace(m);
  const uint64_t frame = pc::kPitInputHz / 60;
  EXPECT_NEAR(double(second - first), double(frame), 2.0);
  EXPECT_NEAR(double(third - second), double(frame), 2.0);
  m.video().setMode(0x03);
  const uint64_t a = waitRetrace(m);
  const uint64_t b = waitRetrace(m);
  EXPECT_NEAR(double(b - a), double(pc::kPitInputHz / 70), 2.0);
}

TEST_F(VgaTest, OnlyAProgramPollingTheRetraceIsWokenByIt) {
  const uint64_t frame = pc::kPitInputHz / 60;
  // The mode set put frame 0 at the current tick; its retrace starts at
  // 31/32 of a frame and ends with it.
  const uint64_t origin = m.clock().now();
  const uint64_t start = origin + frame - frame / 32;
  m.clock().advanceTo(start - 10);
  EXPECT_EQ(m.vga().framesShown(), 0u);
  // A poll outside the retrace: the idle after it ends where the bit sets...
  EXPECT_EQ(m.in8(0x3DA) & 0x08, 0);
  m.idle();
  EXPECT_EQ(m.clock().now(), start);
  EXPECT_EQ(m.vga().framesShown(), 1u);
  // ...and inside it, where the bit clears.
  EXPECT_EQ(m.in8(0x3DA) & 0x08, 0x08);
  m.idle();
  EXPECT_EQ(m.clock().now(), origin + frame);
  EXPECT_EQ(m.in8(0x3DA) & 0x08, 0);
  // A machine waiting for anything else sleeps through the frames (the
  // timer's 18.2 Hz tick comes every 3.6 of them; two edges a frame would be
  // 60 wakes), and still counts them.
  m.clock().advance(2 * frame);
  const uint64_t until = m.clock().now() + 30 * frame;
  int wakes = 0;
  for (; m.clock().now() < until; ++wakes) m.idle();
  EXPECT_LT(wakes, 12);
  // From a retrace start, ten frames on: ten more.
  waitRetrace(m);
  const uint64_t shown = m.vga().framesShown();
  m.clock().advance(10 * frame + 10);
  EXPECT_EQ(m.vga().framesShown(), shown + 10);
}

TEST_F(VgaTest, TextModeShowsCellsWithFontColoursAndBlink) {
  m.video().setMode(0x03);
  uint8_t* cells = m.memory(pc::kTextLinear);
  cells[0] = 'A';
  cells[1] = 0x1E;  // yellow on blue
  cells[2] = 'B';
  cells[3] = 0x8C;                // blinking light red on black
  m.video().setCursor(0, 25, 0);  // parked below the screen
  pc::Frame frame;
  m.vga().render(frame);
  ASSERT_EQ(frame.height, 400);
  for (int line = 0; line < 16; ++line)
    for (int b = 0; b < 8; ++b) {
      const bool on = (pc::kRomFont8x16['A' * 16 + line] >> (7 - b)) & 1;
      ASSERT_EQ(frame.pixels[line * 640 + b], on ? 14 : 1) << line << "," << b;
    }
  EXPECT_EQ(m.vga().textChar(0, 1), 'B');
  // Half of the blink cycle (16 frames) later the blinking cell is blank.
  bool sawOn = false, sawOff = false;
  for (int frameNo = 0; frameNo < 40; ++frameNo) {
    waitRetrace(m);
    m.vga().render(frame);
    bool any = false;
    for (int line = 0; line < 16; ++line)
      for (int b = 0; b < 8; ++b) any |= frame.pixels[line * 640 + 8 + b] == 12;
    (any ? sawOn : sawOff) = true;
  }
  EXPECT_TRUE(sawOn);
  EXPECT_TRUE(sawOff);
}

}  // namespace

namespace {

class NoScreen : public pc::Display {
 public:
  void present(const pc::Frame&) override {}
  void waitEvents(int, pc::HostInputQueue&, const std::function<void()>&) override {}
};

TEST_F(VgaTest, APictureIsHandedOverAtARetraceOnlyWhenItDiffersFromTheLastOne) {
  host.display = std::make_unique<NoScreen>();
  const uint64_t frame = pc::kPitInputHz / 60;
  pc::Frame shown;
  m.clock().advance(2 * frame);
  EXPECT_EQ(m.vga().framesPosted(), 1u);
  ASSERT_TRUE(host.frames.take(shown));
  EXPECT_EQ(shown.pixels[800], 0);
  // Drawn and erased again between two retraces: the same picture, nothing new.
  writeByte(100, 0xFF);
  writeByte(100, 0x00);
  m.clock().advance(3 * frame);
  EXPECT_EQ(m.vga().framesPosted(), 1u);
  EXPECT_FALSE(host.frames.take(shown));
  // Byte 100 is line 1, pixels 160..167: white from the next retrace on.
  writeByte(100, 0xFF);
  m.clock().advance(frame);
  EXPECT_EQ(m.vga().framesPosted(), 2u);
  // A second change before the display takes the first: the newest waits.
  writeByte(101, 0xFF);
  m.clock().advance(frame);
  EXPECT_EQ(m.vga().framesPosted(), 3u);
  ASSERT_TRUE(host.frames.take(shown));
  EXPECT_EQ(shown.pixels[800], 15);
  EXPECT_EQ(shown.pixels[808], 15);
  EXPECT_FALSE(host.frames.take(shown));
  // What else the picture is made of: the panning, the start address, the pointer.
  attribute(0x13, 1);
  m.clock().advance(frame);
  EXPECT_EQ(m.vga().framesPosted(), 4u);
  crtc(0x0D, 80);
  m.clock().advance(frame);
  EXPECT_EQ(m.vga().framesPosted(), 5u);
  uint16_t buttons = 0;
  m.mouse().reset(buttons);
  m.mouse().show();
  m.clock().advance(frame);
  EXPECT_EQ(m.vga().framesPosted(), 6u);
  m.mouse().hostMove(300, 200);
  m.interruptPoint();
  m.clock().advance(frame);
  EXPECT_EQ(m.vga().framesPosted(), 7u);
  m.clock().advance(3 * frame);
  EXPECT_EQ(m.vga().framesPosted(), 7u);
  host.display.reset();
}

}  // namespace
