// The machine's port map: every range it wires answers, the ports around
// them do not, and an access nobody answers is reported once (except in the
// ISA cards' space, which a driver probes as a matter of course).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pc_rig.h"

namespace {

struct PortMap : ::testing::Test {
  // What reading `port`, then writing it, says on standard error.
  std::string accessReport(uint16_t port) {
    testing::internal::CaptureStderr();
    m.in8(port);
    m.out8(port, 0x00);
    return testing::internal::GetCapturedStderr();
  }
  pc::HostInterfaces host;
  pc::Machine m{rig::manualConfig(), host};
};

TEST_F(PortMap, EveryWiredRangeAnswersFromItsFirstPortToItsLast) {
  // DMA, PIC, PIT, DMA pages, slave PIC, second DMA, the card at 220h, VGA.
  for (uint16_t port : {0x00, 0x0F, 0x20,  0x21,  0x40,  0x43,  0x80,  0x8F,  0xA0,  0xA1,
                        0xC0, 0xDF, 0x220, 0x22F, 0x3C0, 0x3CF, 0x3D0, 0x3D4, 0x3D5, 0x3DF})
    EXPECT_EQ(accessReport(port), "") << std::hex << port;
}

// Once per port, whichever access comes first.
TEST_F(PortMap, APortBesideTheRangesIsReportedOnceAndReadsAsAFloatingBus) {
  for (uint16_t port :
       {0x10, 0x1F, 0x22, 0x3F, 0x44, 0x7F, 0x90, 0x9F, 0xA2, 0xBF, 0xE0, 0x3BF, 0x3E0, 0x3F8}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.in8(port), 0xFF) << std::hex << port;
    const std::string first = testing::internal::GetCapturedStderr();
    char name[8];
    std::snprintf(name, sizeof name, "%03Xh", port);
    EXPECT_NE(first.find(std::string("read of port ") + name), std::string::npos) << first;
    EXPECT_EQ(accessReport(port), "") << "reported once: " << std::hex << port;
  }
  testing::internal::CaptureStderr();
  m.out8(0x3F9, 0x12);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("write of 12h to port 3F9h"),
            std::string::npos);
  EXPECT_EQ(accessReport(0x3F9), "");
}

TEST_F(PortMap, TheIsaCardsSpaceIsProbedQuietly) {
  for (uint16_t port : {0x200, 0x240, 0x2FF}) EXPECT_EQ(accessReport(port), "") << std::hex << port;
}

}  // namespace
