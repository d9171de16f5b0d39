// eFuse block (0x31100000): chip version byte and identifier.
#pragma once
#include <cstdint>

uint8_t eFuse_getVersion();
uint64_t eFuse_getId();
