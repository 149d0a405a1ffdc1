// The pseudo-random words the performance test fills the window and an
// image slot with. The values serve only as test data.
#pragma once

#include <cstddef>
#include <cstdint>

// Advances the state (a 16-bit shift register) and returns its new value.
uint16_t nextRandom(uint16_t& randomState);

// Writes nextRandom() into count consecutive words, in increasing order.
void fillRandom(uint16_t& randomState, uint16_t* first, size_t count);
