// BIOS clock services: int 1Ah (tick count, RTC time and date in BCD), int
// 15h function 86h (wait), and the timer interrupt (IRQ 0, vector 08h) that
// advances the tick count in the BIOS data area and calls the user hook 1Ch.
#pragma once

#include <cstdint>
#include <ctime>

#include "pc/machine.h"

namespace pc {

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
  // The timer interrupt: one tick more, the midnight flag when a day is full.
  void serviceTimerInterrupt();

  struct State;
  Machine& machine_;
  std::unique_ptr<State> state_;
};

}  // namespace pc
