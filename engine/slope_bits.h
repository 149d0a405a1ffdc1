// The two signal steps every sound goes through before it is compared, the
// low-pass filter and the slope-bit encoder, with the state they carry from
// call to call and from caller to caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct FilterState {
  int16_t prev2 = 32767;  // the sample two places before the next one
  int16_t prev1 = 32767;  // the sample one place before the next one
};

struct EncoderState {
  uint16_t lastSample = 0;  // the last sample the encoder consumed, as an unsigned code
};

// 256 entries: the number of zero bits of each byte value.
using MatchTable = std::array<uint8_t, 256>;

// Filters n samples in place with [1/4, 1/2, 1/4], applied twice.
void lowPassFilter(FilterState& state, int16_t* samples, size_t n);

// Consumes 16 x m filtered samples and writes m words: the first at
// destination, each next one in the word below it (destination - 1, ...).
void encodeSlopeBits(EncoderState& state, const int16_t* samples, size_t m, uint16_t* destination);

// Fills the match table: entry b is 8 minus the number of one bits of b.
void buildMatchTable(MatchTable& table);

// The number of zero bits of an image of 1,152 words, summed through the
// match table (which must have been built).
uint16_t countZeroBits(const MatchTable& table, const uint16_t* image);
