/*
 * Draws each character from a fixed table with a seeded Mersenne Twister.
 */
#include "support/random_text.h"

#include <random>

std::string randomText(uint32_t seed, int length) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";
    std::mt19937 rng(seed);
    std::string out;
    for (int i = 0; i < length; ++i) {
        const bool edge = i == 0 || i == length - 1;
        // sizeof counts the closing NUL: 64 bytes give 63 choices inside and 62 at the ends.
        const size_t n = sizeof kChars - (edge ? 2 : 1); // no space at either end
        out += kChars[rng() % n];
    }
    return out;
}
