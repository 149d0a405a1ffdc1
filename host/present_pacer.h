// When the window shows the next picture the VGA has handed over: at once,
// unless the last one was shown less than a refresh of the screen ago, as
// more than the screen refreshes cannot be seen. Every picture the program
// draws is shown, whether or not anybody touches the keys (the VGA hands
// over only pictures that changed), so the diagrams step once a block.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "pc/host_interfaces.h"

namespace host {

class PresentPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `refreshRate` the screen's refreshes per second, 0 when unknown (60).
  explicit PresentPacer(int refreshRate)
      : refresh_(std::chrono::microseconds(1000000 / (refreshRate > 0 ? refreshRate : 60))) {}

  // A picture began to be shown.
  void presented(Clock::time_point at) {
    lastPresent_ = at;
    presentedOnce_ = true;
  }
  // The earliest moment the next picture may be shown. A quarter of a
  // refresh early is allowed: the VGA's retraces and the host's wake-ups
  // drift against each other, and a picture each refresh must not lose one.
  Clock::time_point nextAllowed(Clock::time_point now) const {
    if (!presentedOnce_) return now;
    return lastPresent_ + refresh_ - refresh_ / 4;
  }

 private:
  Clock::duration refresh_;
  Clock::time_point lastPresent_{};
  bool presentedOnce_ = false;
};

// The pictures the window has shown, for the exit record: the display thread
// counts them, and the machine's thread waits for it to show the last one
// before the record is written.
class ShownPictures {
 public:
  // Around a present: `taking` before the mailbox is looked at, `taken` after.
  void taking() { busy_ = true; }
  void taken(bool shown) {
    if (shown) ++count_;
    busy_ = false;
  }
  uint64_t count() const { return count_; }
  // Waits until no picture waits in `frames` and none is being shown, for
  // `limit` at most (a window that is stuck must not hold up the end).
  void settle(pc::FrameMailbox& frames, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while ((frames.waiting() || busy_) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<uint64_t> count_{0};
  std::atomic<bool> busy_{false};
};

}  // namespace host
