// The machine clock: one count of PIT input clocks (1,193,182 per second)
// since power-on, and the device events scheduled on it in absolute ticks.
//
// Devices never look at the wall clock. A device owns Clock::Event objects,
// schedules them at an absolute tick, and an event's action re-arms it for its
// next occurrence (for instance `event.schedule(event.due() + period)`), so a
// periodic event never drifts. Due events run in tick order at interrupt
// points (Machine::interruptPoint runs Clock::runDue).
//
// Modes (pc/config.h ClockMode):
//   RealTime: now() follows the host's monotonic clock; waitForEvent() sleeps
//             until the next event is due or wake() is called. The host's
//             clock is not read on every port access: a bus cycle moves the
//             count by about 1 us, and the count is brought to the host's
//             time at every wait and at the first interrupt point after
//             kRealTimeSync of host time (a cheap cycle counter tells when).
//             Between two such syncs bus cycles move it at most kRealTimeSync
//             past the host's time last read, so it never leads by more, and
//             a sync that finds it ahead holds it: it never runs backwards.
//   Fast:     now() runs with the host clock while the program computes, and
//             waitForEvent() jumps it forward to the next event. Between two
//             interrupt points at most kFastStretch of host time counts, so
//             that a host that is preempted (a loaded test machine) does not
//             look like a program too slow for its blocks: a run in fast time
//             gives the same result however busy the host is. As in real
//             time, the host's clock is read only once the cycle counter says
//             kRealTimeSync may have passed since the last read, so the count
//             lags the host's time by less than that.
//   Manual:   now() moves only by advance() / advanceTo() and bus cycles;
//             waitForEvent() jumps to the next event, with no host time at all,
//             so a test's run is exactly repeatable.
// In every mode a port access adds one bus cycle (about 1 us).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pc/config.h"

namespace pc {

inline constexpr uint64_t kPitInputHz = 1193182;
// The most host time that counts between two interrupt points in fast time
// (20 ms: under half a 256-sample block).
inline constexpr uint64_t kFastStretch = kPitInputHz / 50;
// How far real time's count may drift from the host's clock while the
// program computes (2 ticks, under 2 us, far inside a millisecond): also the
// most a measured time, such as the speed percentage's, can be off by.
inline constexpr uint64_t kRealTimeSync = 2;
inline constexpr int kUntimedRun = 16;

// Conversions between seconds and PIT input clocks, rounded down.
constexpr uint64_t ticksFromMicroseconds(uint64_t us) {
  return us * kPitInputHz / 1000000;
}
constexpr uint64_t ticksFromMilliseconds(uint64_t ms) {
  return ms * kPitInputHz / 1000;
}
constexpr uint64_t ticksFromSeconds(uint64_t s) {
  return s * kPitInputHz;
}
// The tick of the n-th occurrence of something that happens `hz` times per
// second, counted from `start`: exact over any run length (no accumulated
// rounding), for sample clocks and frame rates.
constexpr uint64_t tickOfOccurrence(uint64_t start, uint64_t n, uint64_t hz) {
  return start + n * kPitInputHz / hz;
}

// The host's side of real and fast time: its monotonic clock, a cheap test
// of whether kRealTimeSync may have passed since the clock was last read, and
// the sleep of a real-time wait. The machine uses the host's steady clock
// (makeSteadyHostTime); a test may give its own.
class HostTime {
 public:
  virtual ~HostTime() = default;
  // PIT input clocks since an origin of its own; never decreases.
  virtual uint64_t ticks() = 0;
  // Called at every interrupt point, so it must cost next to nothing: true
  // when kRealTimeSync of host time may have passed since the last ticks().
  // A false answer is a promise that it has not.
  virtual bool syncDue() = 0;
  // Returns once ticks() >= tick, or earlier when wake() is called (the wake
  // is then used up).
  virtual void sleepUntil(uint64_t tick) = 0;
  // Any thread.
  virtual void wake() = 0;
};
std::unique_ptr<HostTime> makeSteadyHostTime();

class Clock {
 public:
  class Event {
   public:
    // The action runs at an interrupt point once now() >= due(). It may
    // schedule this event again (or any other).
    Event(Clock& clock, std::function<void()> action);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Replaces any earlier schedule. A tick in the past runs at the next
    // interrupt point.
    void schedule(uint64_t at);
    void cancel();
    bool scheduled() const { return scheduled_; }
    // The tick it is (or was last) scheduled for: the base for re-arming.
    uint64_t due() const { return due_; }

   private:
    friend class Clock;
    Clock& clock_;
    std::function<void()> action_;
    uint64_t due_ = 0;
    uint64_t order_ = 0;  // schedule order breaks ties between equal ticks
    bool scheduled_ = false;
  };

  // Without `host`, the host's steady clock.
  explicit Clock(ClockMode mode, std::unique_ptr<HostTime> host = nullptr);
  ~Clock();
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  ClockMode mode() const { return mode_; }
  // The current tick.
  uint64_t now() const;

  // Runs every event due at now(), earliest first; an event that re-arms
  // itself for a tick already passed runs again in the same call. After an
  // access that neither reads nor sets anything timed (`timed` false: a
  // write to the VGA's registers, which the oscilloscope makes by the
  // thousand) real and fast time may skip the host's clock, but never more
  // than kUntimedRun times in a row.
  void runDue(bool timed = true);
  // The earliest scheduled tick, if any event is scheduled.
  std::optional<uint64_t> nextDue() const;

  // Tests (Manual mode): move the clock forward, running each event at its
  // own tick on the way (now() reads that tick inside the action).
  void advance(uint64_t ticks);
  void advanceTo(uint64_t tick);

  // One ISA bus cycle, taken by every port access: about 1 us (in RealTime
  // no further than kRealTimeSync past the host's time last read).
  void busCycle();

  // The waiting half of Machine::idle(): RealTime sleeps until the next event
  // is due (or until `limitTicks` have passed, or wake()); Fast and Manual set
  // the clock to the next event's tick. Does not run the events.
  void waitForEvent(uint64_t limitTicks = kPitInputHz / 50);
  // Ends a RealTime wait early (a host event arrived). Any thread.
  void wake();

  // Runs `hostWait`, a wait for the host (room in a queue, a free place), as
  // if no time passed: in Fast the host time it takes is not counted, so a
  // run's results do not depend on how long the host kept it. In RealTime
  // the host's time goes on as always; Manual has none to count.
  void whileStopped(const std::function<void()>& hostWait);

  // Called after each event's action, so that an interrupt the event raised
  // is taken at the event's own time (the machine delivers pending
  // interrupts there).
  void setAfterEvent(std::function<void()> hook) { afterEvent_ = std::move(hook); }

 private:
  // Fast: takes the host time passed into the count. RealTime: brings the
  // count to the host's time (never back).
  void sync();
  // runDue's two halves: the sync an access calls for (every timed one, one
  // untimed in kUntimedRun), and the events due by the count reached.
  void syncForAccess();
  void runEvents();
  void add(Event* event);
  void remove(Event* event);
  Event* earliest() const;
  // The earliest due tick, kept so that an interrupt point with nothing due
  // costs one comparison.
  uint64_t nextDueTick() const;
  // Fast: the host's time, read again only when HostTime::syncDue() says
  // kRealTimeSync may have passed since the last read, so that a port access
  // costs a cycle counter's read and not a read of the host's clock.
  uint64_t hostTicks() const;

  ClockMode mode_;
  uint64_t manual_ = 0;    // Manual, RealTime: the tick itself; Fast: the tick at the last sync
  uint64_t lastHost_ = 0;  // Fast, RealTime: the host's time at the last sync
  mutable uint64_t hostRead_ = 0;  // Fast: the host's time as last read (hostTicks)
  uint64_t busLimit_ = 0;  // RealTime: how far bus cycles may move the tick before the next sync
  mutable uint64_t nextDue_ = UINT64_MAX;
  mutable bool nextDueKnown_ = true;
  int untimedRun_ = 0;        // RealTime, Fast: untimed interrupt points since the host was asked
  uint32_t busFraction_ = 0;  // parts of a tick per million carried by bus cycles
  uint64_t nextOrder_ = 0;
  std::vector<Event*> events_;
  std::function<void()> afterEvent_;
  std::unique_ptr<HostTime> host_;
};

// runDue and busCycle come with every port access: their common case (no
// event due, no host clock to read) is taken in at the call.

inline void Clock::runDue(bool timed) {
  if (mode_ == ClockMode::Manual || timed || ++untimedRun_ >= kUntimedRun) syncForAccess();
  if (nextDueKnown_ && nextDue_ > manual_) return;
  runEvents();
}

inline void Clock::busCycle() {
  // Fast: the host's time since the last sync is added at the next one (the
  // interrupt point that follows every port access), whether the cycle goes
  // before it or after. Real time: a program that polls a port without waiting sees the clock
  // move, but never further ahead of the host than the next sync allows.
  if (mode_ == ClockMode::RealTime && manual_ >= busLimit_) return;
  // 1 us = 1.193182 ticks: carry the fraction so that a million accesses
  // make exactly 1,193,182 ticks.
  busFraction_ += 193182;
  manual_ += 1;
  if (busFraction_ >= 1000000) {
    busFraction_ -= 1000000;
    manual_ += 1;
  }
  if (mode_ == ClockMode::RealTime && manual_ > busLimit_) manual_ = busLimit_;
}

}  // namespace pc
