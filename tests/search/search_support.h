// Helpers of the search tests: a fresh library per test and a locator
// table whose entries record their calls and answer what the test asks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "fakeclock.h"
#include "frame/bar_pair.h"
#include "frame/context.h"
#include "frame/dpm_api.h"
#include "frame/kxd_internal.h"
#include "frame/search_locators.h"
#include "kxd.h"
#include "linear/search_api.h"

// One recorded call of a locator or path.
struct LocatorCall {
    const char *name;
    int32_t locatorId;
    int32_t polarity;
    int32_t moduleEstimate;
    int32_t runDirection;
    int32_t lineIsColumn;
    uint32_t searchOptions;
    std::vector<int32_t> args; // the call's scalar arguments, in order
    std::vector<FixPoint> points;
};

// One search pass as the driver ran it.
struct PassCall {
    int32_t first;
    const uint8_t *pixels;
    int32_t width, height, lineDelta;
    RegionOfInterest window;
    uint32_t workFlags;
    int32_t originX, originY;
    uint32_t deadline;
    uint32_t now;
    uint32_t timeLimits;
    uint32_t symbologyMask;
    int32_t xOffset;
    int32_t polarities[7];       // the polarity words 209-215 during the pass
    std::vector<uint8_t> sample; // the first bytes of the image's first rows
};

struct LineCall {
    int32_t isColumn;
    int32_t lineCoord;
    int32_t count;
    int32_t source;
    int32_t mode;
    uint32_t now;
    int32_t pass; // index of the pass in Recorder::passes
};

struct Recorder {
    std::vector<LocatorCall> calls;
    std::vector<PassCall> passes;
    std::vector<LineCall> lines;
    // Answers by entry name; absent entries answer "nothing found".
    std::function<int32_t(const LocatorCall &)> answer;
    // The bull's-eye test's outputs (class returned by `answer`).
    FixPoint ringPoints[3] = {};
    int32_t ringDirection[2] = {1024, 0};
    int32_t ringSize = 0;
    // The classifier's candidate record.
    FixPoint classified[3] = {};
    // Run the real search pass / walker under the recording table.
    bool realPass = true;
    bool realWalker = true;
    // Run the real DPM driver and retries (recording their calls).
    bool realRetries = false;
    // Called after each recorded pass (the test may change the context).
    std::function<void(DecoderContext *)> afterPass;
    // Pixels kept of each pass's image.
    int32_t sampleBytes = 0;
    int32_t count(const char *name) const;
    const LocatorCall *first(const char *name) const;
};

Recorder &recorder();
// Installs the recording table with an empty recorder.
void installRecordingLocators();

class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Describes an image of the given size (line delta = width).
    void describe(uint8_t *pixels, int32_t width, int32_t height);
    // Active settings as KXD_Decode freezes them, for direct calls.
    void freezeSettings();
    DecoderContext *ctx = nullptr;
};
