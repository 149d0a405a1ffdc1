// BIOS clock services: int 1Ah (tick count, RTC time and date in BCD) and
// int 15h function 86h (wait). The tick count itself lives at 0040:006C and is
// advanced by the timer interrupt.
#pragma once

#include <cstdint>
#include <ctime>

#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t kBiosTickCount = 0x006C;  // dword at 0040:006C
inline constexpr uint16_t kBiosMidnightFlag = 0x0070;
inline constexpr uint16_t kBiosVdsFlags = 0x007B;  // bit 5: Virtual DMA Services
inline constexpr uint16_t kBiosCrtcBase = 0x0063;  // word: 0x3D4 in colour modes

struct RtcTime {
  bool busy = false;                            // carry set: the clock was updating
  uint8_t hours = 0, minutes = 0, seconds = 0;  // BCD
};
struct RtcDate {
  bool busy = false;
  uint8_t century = 0, year = 0, month = 0, day = 0;  // BCD
};

class TimeBios {
 public:
  explicit TimeBios(Machine& machine);
  ~TimeBios();

  uint32_t tickCount(bool& midnight);  // 1Ah/00h
  RtcTime readTime();                  // 1Ah/02h
  RtcDate readDate();                  // 1Ah/04h
  void wait(uint32_t microseconds);    // 15h/86h, idles until the time has passed

  // Tests: the next `count` reads of the time or date report busy.
  void reportBusy(uint32_t count);
  // Tests: the clock reads this local time now and runs on from it.
  void setLocalTime(std::time_t now);

 private:
  struct State;
  Machine& machine_;
  std::unique_ptr<State> state_;
};

}  // namespace pc
