// Helpers of the Code 128 tests: contexts ready for a Code 128 read and
// element lists built from module run lengths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/context.h"

// A zeroed context with Code 128 enabled, minimum length 1, LocatorId 3.
std::unique_ptr<DecoderContext> makeCode128Context();

// Run lengths (in modules) of the first row of a zint symbol.
std::vector<int32_t> zintRuns(const std::string &type, const std::string &data,
                              const std::vector<std::string> &extra = {});

// Run lengths of a character sequence (values 0-105, then the stop).
std::vector<int32_t> runsOfValues(const std::vector<int32_t> &values);

// An element list: edges in tenths of a sample (count + 1 of them) and widths.
struct ElementList {
    std::vector<int32_t> edges;
    std::vector<int32_t> widths;
    int32_t count() const { return static_cast<int32_t>(widths.size()); }
};
// Each run becomes runs[i] * module tenths, plus `spread` tenths on bars
// (taken from the spaces beside them), starting at edge 100.
ElementList elementsOf(const std::vector<int32_t> &runs, int32_t module, int32_t spread = 0);
// The same list read from the other end.
ElementList reversed(const ElementList &list);

// Puts the estimates a start search would leave for a module of `module`
// tenths, and runs the decode slot in slot 1. Returns its result.
int32_t decodeList(DecoderContext *ctx, ElementList list, int32_t module, int32_t direction,
                   int32_t slot = 1);

std::string resultText(const DecoderContext *ctx);
