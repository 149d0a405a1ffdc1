#include "pc/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pc {

struct Clock::Host {
  using SteadyClock = std::chrono::steady_clock;
  SteadyClock::time_point start = SteadyClock::now();
  std::mutex mutex;
  std::condition_variable woken;
  bool wakeRequested = false;

  uint64_t elapsedTicks() const {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start).count();
    // 128-bit product: a run of weeks must not overflow.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * kPitInputHz / 1000000000u);
  }
  SteadyClock::time_point timeOfTick(uint64_t tick) const {
    auto ns = static_cast<uint64_t>(static_cast<unsigned __int128>(tick) * 1000000000u / kPitInputHz);
    return start + std::chrono::nanoseconds(ns);
  }
};

Clock::Event::Event(Clock& clock, std::function<void()> action)
    : clock_(clock), action_(std::move(action)) {}

Clock::Event::~Event() { cancel(); }

void Clock::Event::schedule(uint64_t at) {
  due_ = at;
  order_ = clock_.nextOrder_++;
  if (!scheduled_) {
    scheduled_ = true;
    clock_.add(this);
  }
}

void Clock::Event::cancel() {
  if (scheduled_) {
    scheduled_ = false;
    clock_.remove(this);
  }
}

Clock::Clock(ClockMode mode) : mode_(mode), host_(std::make_unique<Host>()) {}
Clock::~Clock() = default;

uint64_t Clock::now() const {
  switch (mode_) {
    case ClockMode::Manual:
      return manual_;
    case ClockMode::Fast:
      return manual_ + std::min(host_->elapsedTicks() - lastHost_, kFastStretch);
    case ClockMode::RealTime:
      break;
  }
  return host_->elapsedTicks();
}

void Clock::add(Event* event) { events_.push_back(event); }

void Clock::remove(Event* event) {
  auto it = std::find(events_.begin(), events_.end(), event);
  if (it != events_.end()) events_.erase(it);
}

Clock::Event* Clock::earliest() const {
  Event* best = nullptr;
  for (Event* e : events_) {
    if (!best || e->due_ < best->due_ || (e->due_ == best->due_ && e->order_ < best->order_)) best = e;
  }
  return best;
}

std::optional<uint64_t> Clock::nextDue() const {
  if (Event* e = earliest()) return e->due_;
  return std::nullopt;
}

void Clock::sync() {
  if (mode_ != ClockMode::Fast) return;
  uint64_t host = host_->elapsedTicks();
  manual_ += std::min(host - lastHost_, kFastStretch);
  lastHost_ = host;
}

void Clock::runDue() {
  sync();
  uint64_t limit = now();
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

void Clock::advance(uint64_t ticks) { advanceTo(now() + ticks); }

void Clock::busCycle() {
  if (mode_ == ClockMode::RealTime) return;
  sync();
  // 1 us = 1.193182 ticks: carry the fraction so that a million accesses
  // make exactly 1,193,182 ticks.
  busFraction_ += 193182;
  manual_ += 1;
  if (busFraction_ >= 1000000) {
    busFraction_ -= 1000000;
    manual_ += 1;
  }
}

void Clock::waitForEvent(uint64_t limitTicks) {
  sync();
  std::optional<uint64_t> next = nextDue();
  uint64_t current = now();
  if (mode_ != ClockMode::RealTime) {
    uint64_t target = next ? *next : current + limitTicks;
    if (target > current) manual_ += target - current;
    return;
  }
  uint64_t target = current + limitTicks;
  if (next && *next < target) target = *next;
  if (target <= current) return;
  std::unique_lock lock(host_->mutex);
  host_->woken.wait_until(lock, host_->timeOfTick(target), [this] { return host_->wakeRequested; });
  host_->wakeRequested = false;
}

void Clock::whileStopped(const std::function<void()>& hostWait) {
  sync();
  hostWait();
  if (mode_ == ClockMode::Fast) lastHost_ = host_->elapsedTicks();
}

void Clock::wake() {
  {
    std::lock_guard lock(host_->mutex);
    host_->wakeRequested = true;
  }
  host_->woken.notify_all();
}

}  // namespace pc
