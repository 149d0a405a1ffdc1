// When the window shows the next picture the VGA has handed over: never more
// often than the screen refreshes, and while nobody has pressed a key or moved
// the pointer for a second, at most every kQuietInterval. The oscilloscope's
// trace moving on its own then costs a fraction of the presents, and the
// newest picture is the one shown (the mailbox keeps only that), while the
// effect of a key or a pointer move appears at the screen's own pace.
#pragma once

#include <algorithm>
#include <chrono>

namespace host {

class PresentPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuietInterval{100};
  static constexpr std::chrono::milliseconds kActiveFor{1000};

  // `refreshRate` the screen's refreshes per second, 0 when unknown (60).
  explicit PresentPacer(int refreshRate)
      : refresh_(std::chrono::microseconds(1000000 / (refreshRate > 0 ? refreshRate : 60))) {}

  // The person pressed a key or moved the pointer.
  void input(Clock::time_point at) { lastInput_ = at; }
  // A picture began to be shown.
  void presented(Clock::time_point at) {
    lastPresent_ = at;
    presentedOnce_ = true;
  }
  // The earliest moment the next picture may be shown.
  Clock::time_point nextAllowed(Clock::time_point now) const {
    if (!presentedOnce_) return now;
    const bool active = inputOnce() && now - lastInput_ < kActiveFor;
    const Clock::duration interval =
        active ? refresh_ : std::max<Clock::duration>(refresh_, kQuietInterval);
    return lastPresent_ + interval;
  }

 private:
  bool inputOnce() const { return lastInput_ != Clock::time_point{}; }
  Clock::duration refresh_;
  Clock::time_point lastPresent_{};
  Clock::time_point lastInput_{};
  bool presentedOnce_ = false;
};

}  // namespace host
