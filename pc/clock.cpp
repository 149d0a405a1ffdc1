#include "pc/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace pc {

namespace {

// A counter of the processor's cycles that runs at one constant rate on every
// core, or nothing where there is none: reading it costs a few nanoseconds,
// a fraction of a read of the host's clock.
#if defined(__x86_64__) || defined(__i386__)
bool cycleCounterAvailable() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // The invariant time-stamp counter: constant rate, running in every state.
  return __get_cpuid(0x80000007, &a, &b, &c, &d) && (d & (1u << 8));
}
uint64_t cycleCounter() {
  return __rdtsc();
}
#elif defined(__aarch64__)
bool cycleCounterAvailable() {
  return true;
}
uint64_t cycleCounter() {
  uint64_t value;
  asm volatile("mrs %0, cntvct_el0" : "=r"(value));
  return value;
}
#else
bool cycleCounterAvailable() {
  return false;
}
uint64_t cycleCounter() {
  return 0;
}
#endif

// The host's steady clock. syncDue() compares the cycle counter with the
// count that kRealTimeSync takes, measured against the steady clock itself
// (over at least 10 ms, longer as the run goes on); until then, and where
// there is no such counter, it answers true and the clock is read each time.
class SteadyHostTime final : public HostTime {
  static constexpr uint64_t kTicksPerNs =
      static_cast<uint64_t>((static_cast<unsigned __int128>(kPitInputHz) << 64) / 1000000000u);

 public:
  uint64_t ticks() override {
    const uint64_t ns = elapsedNs();
    if (counterInUse_) {
      const uint64_t cycles = cycleCounter();
      lastCycles_ = cycles;
      // Measured first after 10 ms, then again every 100 ms, over the whole
      // run so far.
      constexpr uint64_t kCalibrationNs = 10000000, kRecalibrationNs = 100000000;
      if (ns >= kCalibrationNs && (cyclesPerSync_ == 0 || ns - calibratedAt_ >= kRecalibrationNs) &&
          cycles > startCycles_) {
        constexpr uint64_t kSyncNs = kRealTimeSync * 1000000000u / kPitInputHz;
        cyclesPerSync_ = static_cast<uint64_t>(
            static_cast<unsigned __int128>(cycles - startCycles_) * kSyncNs / ns);
        calibratedAt_ = ns;
      }
    }
    // ns x kPitInputHz / 10^9 as one 128-bit product with a 64-bit
    // fraction: no division, and a run of weeks does not overflow.
    return static_cast<uint64_t>((static_cast<unsigned __int128>(ns) * kTicksPerNs) >> 64);
  }

  bool syncDue() override {
    // The counter is read only for a clock that asks (real and fast time,
    // not manual).
    if (!counterInUse_) counterInUse_ = counter_;
    if (cyclesPerSync_ == 0) return true;
    // A counter that went back (another core's) wraps to a large difference.
    return cycleCounter() - lastCycles_ >= cyclesPerSync_;
  }

  void sleepUntil(uint64_t tick) override {
    // Rounded up, so that the host's time read after the sleep is the tick.
    const auto ns = static_cast<uint64_t>(
        (static_cast<unsigned __int128>(tick) * 1000000000u + kPitInputHz - 1) / kPitInputHz);
    std::unique_lock lock(mutex_);
    woken_.wait_until(lock, start_ + std::chrono::nanoseconds(ns),
                      [this] { return wakeRequested_; });
    wakeRequested_ = false;
  }

  void wake() override {
    {
      std::lock_guard lock(mutex_);
      wakeRequested_ = true;
    }
    woken_.notify_all();
  }

 private:
  using SteadyClock = std::chrono::steady_clock;
  uint64_t elapsedNs() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start_).count());
  }

  SteadyClock::time_point start_ = SteadyClock::now();
  const bool counter_ = cycleCounterAvailable();
  const uint64_t startCycles_ = counter_ ? cycleCounter() : 0;
  uint64_t lastCycles_ = startCycles_;
  bool counterInUse_ = false;
  uint64_t cyclesPerSync_ = 0;  // 0: not measured yet, or no counter
  uint64_t calibratedAt_ = 0;   // ns of the last measurement
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wakeRequested_ = false;
};

}  // namespace

std::unique_ptr<HostTime> makeSteadyHostTime() {
  return std::make_unique<SteadyHostTime>();
}

Clock::Event::Event(Clock& clock, std::function<void()> action)
    : clock_(clock), action_(std::move(action)) {}

Clock::Event::~Event() {
  cancel();
}

void Clock::Event::schedule(uint64_t at) {
  // A later tick for an event that may be the earliest: look again.
  if (scheduled_ && at > due_) clock_.nextDueKnown_ = false;
  due_ = at;
  order_ = clock_.nextOrder_++;
  if (!scheduled_) {
    scheduled_ = true;
    clock_.add(this);
  }
  if (at < clock_.nextDue_) clock_.nextDue_ = at;
}

void Clock::Event::cancel() {
  if (scheduled_) {
    scheduled_ = false;
    clock_.remove(this);
  }
}

Clock::Clock(ClockMode mode, std::unique_ptr<HostTime> host)
    : mode_(mode), host_(host ? std::move(host) : makeSteadyHostTime()) {
  if (mode_ == ClockMode::Fast) lastHost_ = hostRead_ = host_->ticks();
  if (mode_ == ClockMode::RealTime) sync();
}
Clock::~Clock() = default;

uint64_t Clock::now() const {
  if (mode_ == ClockMode::Fast) return manual_ + std::min(hostTicks() - lastHost_, kFastStretch);
  return manual_;
}

uint64_t Clock::hostTicks() const {
  if (host_->syncDue()) hostRead_ = host_->ticks();
  return hostRead_;
}

void Clock::add(Event* event) {
  events_.push_back(event);
}

void Clock::remove(Event* event) {
  auto it = std::find(events_.begin(), events_.end(), event);
  if (it != events_.end()) events_.erase(it);
  nextDueKnown_ = false;
}

Clock::Event* Clock::earliest() const {
  Event* best = nullptr;
  for (Event* e : events_) {
    if (!best || e->due_ < best->due_ || (e->due_ == best->due_ && e->order_ < best->order_))
      best = e;
  }
  return best;
}

uint64_t Clock::nextDueTick() const {
  if (!nextDueKnown_) {
    Event* e = earliest();
    nextDue_ = e ? e->due_ : UINT64_MAX;
    nextDueKnown_ = true;
  }
  return nextDue_;
}

std::optional<uint64_t> Clock::nextDue() const {
  if (Event* e = earliest()) return e->due_;
  return std::nullopt;
}

void Clock::sync() {
  switch (mode_) {
    case ClockMode::Manual:
      return;
    case ClockMode::Fast: {
      const uint64_t host = hostTicks();
      manual_ += std::min(host - lastHost_, kFastStretch);
      lastHost_ = host;
      return;
    }
    case ClockMode::RealTime: {
      uint64_t host = host_->ticks();
      // Bus cycles that ran ahead of the host are held, never taken back.
      if (host > manual_) manual_ = host;
      lastHost_ = host;
      busLimit_ = host + kRealTimeSync;
      return;
    }
  }
}

void Clock::syncForAccess() {
  if (mode_ == ClockMode::Manual) {
    sync();
    return;
  }
  untimedRun_ = 0;
  if (mode_ == ClockMode::Fast) {
    sync();
  } else if (host_->syncDue()) {
    sync();
  }
}

void Clock::runEvents() {
  // Every mode's count after its sync.
  const uint64_t limit = manual_;
  if (nextDueTick() > limit) return;
  // Bounded so that a device that keeps re-arming in the past cannot hang the
  // machine; the rest runs at the next interrupt point.
  for (int guard = 0; guard < 100000; ++guard) {
    Event* e = earliest();
    if (!e || e->due_ > limit) return;
    e->cancel();
    e->action_();
    if (afterEvent_) afterEvent_();
  }
}

void Clock::advanceTo(uint64_t tick) {
  sync();
  // Run each event at its own tick, so that what it reads of the clock (a
  // PIT count, a sample's time) is what it would be on the real machine.
  for (;;) {
    Event* e = earliest();
    if (!e || e->due_ > tick) break;
    if (mode_ == ClockMode::Manual && e->due_ > manual_) manual_ = e->due_;
    if (mode_ == ClockMode::Fast) {
      sync();
      if (e->due_ > manual_) manual_ = e->due_;
    }
    e->cancel();
    e->action_();
    if (afterEvent_) afterEvent_();
  }
  sync();
  if (now() < tick) {
    if (mode_ == ClockMode::RealTime) return;  // the host's time cannot be moved
    manual_ += tick - now();
  }
}

void Clock::advance(uint64_t ticks) {
  advanceTo(now() + ticks);
}

void Clock::waitForEvent(uint64_t limitTicks) {
  sync();
  uint64_t next = nextDueTick();
  uint64_t current = now();
  if (mode_ != ClockMode::RealTime) {
    uint64_t target = next != UINT64_MAX ? next : current + limitTicks;
    if (target > current) manual_ += target - current;
    return;
  }
  uint64_t target = current + limitTicks;
  if (next < target) target = next;
  if (target > current) {
    host_->sleepUntil(target);
    sync();
  }
}

void Clock::whileStopped(const std::function<void()>& hostWait) {
  // The host's time read exactly on both sides of the wait, so that all of
  // the computing before it counts and none of the wait does.
  if (mode_ == ClockMode::Fast) hostRead_ = host_->ticks();
  sync();
  hostWait();
  if (mode_ == ClockMode::Fast) lastHost_ = hostRead_ = host_->ticks();
}

void Clock::wake() {
  host_->wake();
}

}  // namespace pc
