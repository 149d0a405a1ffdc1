#include "pc/bios_post.h"

#include "pc/bios_data_area.h"
#include "pc/pic.h"

namespace pc {

namespace {

constexpr uint8_t kMasterFirstVector = 0x08;
constexpr uint8_t kSlaveFirstVector = 0x70;
constexpr uint8_t kCascadeLine = 2;
constexpr uint8_t kRedirectedLine = 9;  // the slave's line that the cascade's wire comes in on
constexpr uint16_t kConventionalKiB = 640;

}  // namespace

void powerOnSelfTest(Machine& m) {
  // Every vector starts at a plain IRET, as on a machine where nobody has
  // hooked it.
  const FarPtr iret = m.codeAddress([] {});
  for (int v = 0; v < 256; ++v) m.setVector(static_cast<uint8_t>(v), iret);

  // Lines nobody drives a handler for: a BIOS's default handler only ends
  // the interrupt so that lower lines are not blocked. The timer service
  // takes line 0, and the keyboard's and the mouse's replace 1 and 12.
  for (uint8_t irq : {1, 3, 4, 5, 6, 7})
    m.setVector(static_cast<uint8_t>(kMasterFirstVector + irq),
                m.codeAddress([&m] { m.out8(kPicMasterPort, kPicEndOfInterrupt); }));
  // IRQ 2 is the cascade on an AT: a card set to "IRQ 2" drives line 9, whose
  // BIOS handler ends it at the slave and hands it on to INT 0Ah, where a
  // program for IRQ 2 expects it.
  m.setVector(kMasterFirstVector + kCascadeLine,
              m.codeAddress([&m] { m.out8(kPicMasterPort, kPicEndOfInterrupt); }));
  m.setVector(kSlaveFirstVector + kRedirectedLine - 8, m.codeAddress([&m] {
    m.out8(kPicSlavePort, kPicEndOfInterrupt);
    m.callFar(m.vector(kMasterFirstVector + kCascadeLine));
  }));
  for (uint8_t irq : {8, 10, 11, 12, 13, 14, 15})
    m.setVector(static_cast<uint8_t>(kSlaveFirstVector + irq - 8), m.codeAddress([&m] {
      m.out8(kPicSlavePort, kPicEndOfInterrupt);
      m.out8(kPicMasterPort, kPicEndOfInterrupt);
    }));

  m.write16(kBiosMemorySize, kConventionalKiB);
  m.write8(kBiosVdsFlags, m.config().vds ? kBiosVdsPresent : 0);
}

}  // namespace pc
