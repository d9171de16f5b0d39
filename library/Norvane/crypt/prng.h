// An 8-bit pseudo-random generator over a 32-bit shift register (taps at
// bits 0, 4, 5 and 30). Not for secrets; one register, one caller at a time.
#pragma once
#include <cstdint>

void prng_seedPrng(uint32_t seed);
// The next byte: eight shifts, the new bit entering at bit 31.
uint8_t prng_prng8();
