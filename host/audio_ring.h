// A lock-free ring of samples between exactly one producer thread and one
// consumer thread (an audio callback and the machine). Neither side ever
// blocks or allocates; a full ring refuses what does not fit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace host {

class SampleRing {
 public:
  // Capacity is rounded up to a power of two.
  explicit SampleRing(size_t capacity) {
    size_t c = 1;
    while (c < capacity) c <<= 1;
    capacity_ = c;
    buffer_ = std::make_unique<int16_t[]>(c);
  }

  size_t capacity() const { return capacity_; }
  size_t size() const {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
  }

  // Producer: appends as many as fit; returns how many.
  size_t push(const int16_t* samples, size_t count) {
    size_t head = head_.load(std::memory_order_relaxed);
    size_t tail = tail_.load(std::memory_order_acquire);
    size_t room = capacity_ - (head - tail);
    if (count > room) count = room;
    for (size_t i = 0; i < count; ++i) buffer_[(head + i) & (capacity_ - 1)] = samples[i];
    head_.store(head + count, std::memory_order_release);
    return count;
  }

  // Consumer: takes up to `count`; returns how many.
  size_t pop(int16_t* out, size_t count) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    size_t head = head_.load(std::memory_order_acquire);
    size_t available = head - tail;
    if (count > available) count = available;
    for (size_t i = 0; i < count; ++i) out[i] = buffer_[(tail + i) & (capacity_ - 1)];
    tail_.store(tail + count, std::memory_order_release);
    return count;
  }

  // Consumer: drops up to `count` of the oldest samples.
  size_t discard(size_t count) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    size_t head = head_.load(std::memory_order_acquire);
    if (count > head - tail) count = head - tail;
    tail_.store(tail + count, std::memory_order_release);
    return count;
  }

 private:
  size_t capacity_ = 0;
  std::unique_ptr<int16_t[]> buffer_;
  // On separate cache lines: each is written by one side only.
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};

// The machine's side of a live device's ring. The device and the machine run
// on clocks that differ a little, so the reader keeps the ring near a target
// fill: far too much (a stall) is dropped down to the target at once, a little
// too much loses one sample per read, too little repeats one. A ring that has
// run dry, or a device opened again, is buffered up afresh behind silence.
class DriftReader {
 public:
  static constexpr size_t kTargetFill = 768;  // 125 ms at 6144 Hz

  // Starts afresh, as after the device was opened again.
  void restart() { primed_ = false; }

  void read(SampleRing& ring, int16_t* out, size_t count) {
    size_t available = ring.size();
    if (!primed_) {
      if (available < kTargetFill + count) {
        for (size_t i = 0; i < count; ++i) out[i] = 0;
        return;
      }
      primed_ = true;
    }
    if (available > 4 * kTargetFill + count) {
      dropped_ += ring.discard(available - kTargetFill - count);
    } else if (available > 2 * kTargetFill + count) {
      dropped_ += ring.discard(1);
    }
    size_t wanted = count;
    if (ring.size() < kTargetFill / 2 + count && count > 1) wanted = count - 1;
    size_t got = ring.pop(out, wanted);
    if (got) last_ = out[got - 1];
    for (size_t i = got; i < count; ++i) out[i] = last_;
    repeated_ += count - got;
    if (got < wanted) primed_ = false;  // ran dry: buffer up again
  }

  // For tests and diagnostics: samples dropped and repeated so far.
  uint64_t dropped() const { return dropped_; }
  uint64_t repeated() const { return repeated_; }

 private:
  bool primed_ = false;
  int16_t last_ = 0;
  uint64_t dropped_ = 0, repeated_ = 0;
};

}  // namespace host
