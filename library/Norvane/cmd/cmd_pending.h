// Test access to the command-intake stand-in (delete with cmd_pending.cpp).
#pragma once
#include <cstdint>

// The raw host bytes handed to cmd_processRawData so far (the first 4 KB)
// and the number of calls.
const uint8_t *cmdPending_rawData(uint32_t *count, uint32_t *calls);
void cmdPending_clear();
// A function that sees every raw host input too (a benchmark echoes it).
void cmdPending_setRawDataHook(void (*hook)(const uint8_t *bytes, uint32_t count));
