/*
 * Produces pseudo-random bytes from one 32-bit shift register shared by its callers: the same seed
 * gives the same bytes, and each byte takes eight feedback steps.
 */
#include "Norvane/crypt/prng.h"

namespace {
uint32_t shiftRegister = 0;
}

void prng_seedPrng(uint32_t seed) {
    shiftRegister = seed;
}

uint8_t prng_prng8() {
    // An all-zero register would stay zero.
    if (shiftRegister == 0)
        shiftRegister = 0xFFFFFFFFu;
    for (int i = 0; i < 8; ++i) {
        uint32_t bit =
            (shiftRegister ^ (shiftRegister >> 4) ^ (shiftRegister >> 5) ^ (shiftRegister >> 30)) &
            1u;
        shiftRegister = (shiftRegister >> 1) | (bit << 31);
    }
    return uint8_t(shiftRegister & 0xFF);
}
