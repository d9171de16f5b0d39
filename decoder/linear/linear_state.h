// State of the linear scan-line engine. For now: the shared grey profile
// and the words its samplers read and write.
#pragma once

#include <cstdint>

constexpr int kProfileSamples = 2048;
constexpr int kProfileElements = 512;

// The grey profile of the current line, shared by every linear reader and
// used by the edge probes as their band profile and derivative.
struct ScanProfile {
    int32_t samples[kProfileSamples];
    int32_t derivative[kProfileSamples];
    uint8_t elementCentreGrey[kProfileElements];
    int32_t count; // valid samples, 0..2048
    int32_t first; // first sample the element extractor considers
    int32_t *samplesRef;
    int32_t *derivativeRef;
};

struct LinearState {
    ScanProfile profile;
    int32_t polarity;          // -1: samplers store 255 - grey
    int32_t profileMax;        // largest sample of the last profile
    int32_t dimProfile;        // 1 when the last scaled profile was dim
    int32_t samplingStep;      // 0 half pixel, 1 one pixel, 2 two pixels
    int32_t charWidthEstimate; // tenths of a sample; > 0 enables dim scaling
    int32_t startPatternWidth; // tenths of a sample
    int32_t firstCharWidth;    // tenths of a sample
    int32_t moduleEstimate;    // module width of the current candidate
    int32_t moduleTenths;      // the same in tenths
    int32_t locatorId;         // LocatorId: kind of candidate while a locator runs
};
