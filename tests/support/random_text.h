// Random printable text for rate tables: the same seed gives the same text.
#pragma once

#include <cstdint>
#include <string>

// `length` characters of upper- and lower-case letters, digits and spaces
// (no space first or last), drawn from `seed`.
std::string randomText(uint32_t seed, int length);
