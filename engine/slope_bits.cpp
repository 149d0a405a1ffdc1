#include "engine/slope_bits.h"

#include <algorithm>
#include <bit>

namespace {

// Every term is halved before it is added, so no sum leaves the signed
// 16-bit range and no wider arithmetic is needed. >> on a negative int16
// is an arithmetic shift (rounding toward minus infinity), as C++20 defines.
inline int16_t filterTap(int16_t a, int16_t x, int16_t b) {
  const int16_t outer = static_cast<int16_t>((a >> 1) + (x >> 1));
  return static_cast<int16_t>((outer >> 1) + (b >> 1));
}

// One pass of [1/4, 1/2, 1/4] from the history (a, b); returns the history
// reached at the end. Each output takes only inputs, so a stretch of them is
// copied behind its history first and the taps then run without a carried
// value, which lets the compiler compute many at once.
inline FilterState filterPass(int16_t* samples, size_t n, FilterState history) {
  constexpr size_t kStretch = 256;
  int16_t in[kStretch + 2];
  for (size_t done = 0; done < n; done += kStretch) {
    const size_t count = std::min(kStretch, n - done);
    int16_t* s = samples + done;
    in[0] = history.prev2;
    in[1] = history.prev1;
    std::copy(s, s + count, in + 2);
    for (size_t i = 0; i < count; ++i) s[i] = filterTap(in[i], in[i + 2], in[i + 1]);
    history = FilterState{in[count], in[count + 1]};
  }
  return history;
}

}  // namespace

void lowPassFilter(FilterState& state, int16_t* samples, size_t n) {
  // Both passes start from the stored history; what the second pass ends
  // with (the last two once-filtered samples) is the next call's history.
  filterPass(samples, n, state);
  state = filterPass(samples, n, state);
}

void encodeSlopeBits(EncoderState& state, const int16_t* samples, size_t m, uint16_t* destination) {
  // Unsigned codes on purpose: a step from 32,767 to -32,768 counts as rising.
  uint16_t previous = state.lastSample;
  for (size_t group = 0; group < m; ++group) {
    uint16_t word = 0;
    for (size_t i = 0; i < 16; ++i) {
      const auto sample = static_cast<uint16_t>(samples[16 * group + i]);
      word = static_cast<uint16_t>((word << 1) | (previous < sample ? 1 : 0));
      previous = sample;
    }
    *(destination - group) = word;
  }
  state.lastSample = previous;
}

void buildMatchTable(MatchTable& table) {
  for (unsigned b = 0; b < table.size(); ++b) {
    table[b] = static_cast<uint8_t>(8 - std::popcount(b));
  }
}

uint16_t countZeroBits(const MatchTable& table, const uint16_t* image) {
  uint32_t zeros = 0;
  for (size_t w = 0; w < 1152; ++w) {
    zeros += table[image[w] & 0xFF] + table[image[w] >> 8];
  }
  return static_cast<uint16_t>(zeros);
}
