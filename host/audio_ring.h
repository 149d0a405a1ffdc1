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

}  // namespace host
