// What the result formatting delivered for one result: the delivered text
// (property 437, its length 438), the formatting status (420) and the stage
// that set it (419).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FormattedResult {
    std::string text;
    int32_t status = 0;
    int32_t stage = 0;
};

// Reads the formatted result of the library `handle` inside its result
// callback; false when the delivered length is unreadable or out of range.
bool formattedResult_read(int handle, FormattedResult *out);

// A result callback that appends every readable formatted result to
// formattedResult_collected(); tests clear that list before a decode.
void formattedResult_collect(int handle);
std::vector<FormattedResult> &formattedResult_collected();
