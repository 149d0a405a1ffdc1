// Pattern images for a comparison run: a pattern's file turned into the bit
// image of an image slot, and tested for being usable at all.
#pragma once

#include <cstddef>
#include <cstdint>

struct EngineState;
struct Program;

// An image is usable when it holds 8,732..9,699 zero bits: slope bits too far
// from half ones, half zeros (a recording too quiet) cannot match reliably.
inline constexpr uint16_t kMinZeroBits = 8732;
inline constexpr uint16_t kMaxZeroBits = 9699;

// Filters a pattern's 18,432 samples in place, encodes them into the 1,152
// words of `image` and answers the image's zero bits. The filter starts from
// the first sample, the encoder goes on from its state; the match table must
// have been built.
uint16_t buildPatternImage(EngineState& engine, int16_t* samples, uint16_t* image);
// The acceptability test of a run's start.
inline bool acceptableZeroBits(uint16_t zeros) {
  return zeros >= kMinZeroBits && zeros <= kMaxZeroBits;
}

// Builds the image of pattern n in slot k (1..12) and answers whether it is
// accepted. Leaves the filter and encoder state at the pattern's end, where
// the first live block of the run continues from.
bool preparePattern(Program& p, uint8_t n, size_t k);
