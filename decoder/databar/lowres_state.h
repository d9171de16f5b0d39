// The parameter and work block of the low-resolution readers, which read
// linear symbols from the grey-level extrema of one scan-line profile when
// the bars are only 0.7 to 4 samples wide, and the readers' own work areas.
// Positions are sample indices in 1/1024 sample, module sizes in 1/1024
// sample, levels grey values of the profile (0-255).
#pragma once

#include <cstdint>

constexpr int kLowResList = 256; // every list of the block
constexpr int kLowResSmallList = 100;

// One extremum of the profile inside the symbol region.
struct ExtremumRecord {
    int32_t sampleIndex;
    int32_t level;
    int32_t wide;     // 1 once a reader classed the element wide
    int32_t position; // sub-sample position, 1/1024
    int32_t kind;     // 0 minimum (a bar), 1 maximum (a space)
};

// A step between two successive level-sorted extrema.
struct LevelGap {
    int32_t level; // minima: the lower level of the two; maxima: the upper
    int32_t gap;
};

struct LowResScanParams {
    // Settings: iilwes00 fills them from the active settings, each reader
    // sets the ones of its own before it calls a profile primitive.
    int32_t minContrast;     // smallest grey step between successive extrema
    int32_t quietRunMin;     // samples of a quiet zone (Code 39, 2 of 5)
    int32_t regionMinLength; // samples of the shortest 2 of 5 region
    int32_t minModuleSize;   // 716 (0.70 sample)
    int32_t maxModuleSize;   // 4096 (4 samples)
    int32_t upcQuietShort;   // 4 samples
    int32_t upcQuietFull;    // 8 samples
    int32_t i2of5Enabled;
    int32_t code128Enabled;
    int32_t codabarEnabled;
    int32_t code93Enabled;
    int32_t msiEnabled;
    int32_t code39Passes; // bit 0 first pass, bit 1 second pass
    int32_t upcEanForms;  // bit 0 UPC-A, 1 EAN-13, 2 EAN-8, 3 UPC-E
    int32_t upcDirections;
    int32_t msiCheckMode; // 0 none, 1 mod 10, 2 two mod 10, 3 mod 11 then mod 10

    // The line: the profile (its storage holds sampleCount + 1 values, a
    // sentinel goes after the last sample) and the result.
    int32_t *samples;
    int32_t sampleCount;
    int32_t notDecoded;  // 1 before a line; a reader that decodes clears it
    void *readerWork;    // the running reader's work area
    int32_t symbolStart; // sample of the end where the start character lies
    int32_t symbolEnd;

    // Extrema: +index a maximum (space), -index a minimum (bar).
    int32_t extrema[kLowResList];
    int32_t extremumCount;
    int32_t extremumLevels[kLowResList];
    int32_t minLevel;
    int32_t maxLevel;
    int32_t candidates[kLowResList]; // slope changes

    // Region and scale.
    int32_t quietZoneMin;
    int32_t stretchMinLength;
    int32_t regionStart;
    int32_t regionEnd;
    int32_t moduleSize;
    int32_t midLevel;
    int32_t highLevel;
    int32_t forward;

    // Element records of the region.
    ExtremumRecord minima[kLowResList];
    int32_t minimaCount;
    ExtremumRecord maxima[kLowResList];
    int32_t maximaCount;
    LevelGap minimaGaps[kLowResList];
    LevelGap maximaGaps[kLowResList];
    int32_t minimaClassCount;
    int32_t maximaClassCount;
    int32_t barThreshold;
    int32_t spaceThreshold;
    ExtremumRecord wideElements[kLowResList];
    int32_t wideCount;
    ExtremumRecord sortedMinima[kLowResList];
    ExtremumRecord sortedMaxima[kLowResList];
};

struct MsiLowResWork {
    int32_t digitCount;
    int32_t digits[kLowResSmallList];
    int32_t score;
    int32_t bestCount;
    int32_t bestDigits[kLowResSmallList];
    int32_t bestScore;
    int32_t bestForward;
    int32_t firstIndex;
    int32_t step;
    ExtremumRecord minima[kLowResSmallList];
    ExtremumRecord maxima[kLowResSmallList];
    int32_t minimaCount;
    int32_t maximaCount;
    LevelGap minimaGaps[kLowResSmallList];
    LevelGap maximaGaps[kLowResSmallList];
    int32_t minimaClassCount;
    int32_t maximaClassCount;
    ExtremumRecord wide[kLowResSmallList];
    int32_t wideCount;
    int32_t barThreshold;
    int32_t spaceThreshold;
};

struct Code39LowResWork {
    int32_t narrowToWide; // wide width, 1/1024 module
    int32_t charCount;    // -1 before a decode
    int32_t charValues[kLowResSmallList];
    LevelGap minimaGaps[kLowResList];
    LevelGap maximaGaps[kLowResList];
    int32_t minimaClassCount;
    int32_t maximaClassCount;
    int32_t wideCount;
    int32_t minimaCount;
    int32_t maximaCount;
    int32_t spaceThreshold;
    int32_t barThreshold;
    int32_t *valueBuffer; // a scan-line value list of the linear engine
};

struct I2of5LowResWork {
    int32_t leadOffset; // narrow elements before the first wide one
    int32_t pairValues[kLowResSmallList];
    int32_t pairCount;
    int32_t bestValues[kLowResSmallList];
    int32_t bestCount;
    int32_t bestScore;
    int32_t bestForward;
    int32_t ratio; // wide to narrow, hundredths
    int32_t error;
};

struct CodabarLowResWork {
    int32_t narrowToWide;
    int32_t charCount;
    int32_t charValues[kLowResSmallList];
    int32_t bestCount;
    int32_t bestValues[kLowResSmallList];
    int32_t bestScore;
    int32_t bestForward;
    int32_t error;
    int32_t wideBars;
    int32_t wideSpaces;
    int32_t pairChars;
    int32_t tripleChars;
};

// The stop and start of one reading direction of a Code 128 line:
// extremum indices (-1 when absent), levels and module estimates (1/1024
// sample).
struct Code128EndInfo {
    int32_t anchor, oneBar, oneSpaces[2], firstBar, threeBar, threeSpace, merged;
    int32_t mergedLevels[2]; // the profile one module either side of a merged maximum
    int32_t stopModule;
    int32_t startValue; // 103 A, 104 B, 105 C
    int32_t startElements[4];
    int32_t startModule;
    int32_t module; // mean of the start's and the stop's
};
struct Code128PatternScore {
    int32_t value;
    int64_t coarse, fine, overall;
};
struct Code128LowResWork {
    int32_t firstBar, lastBar;     // extremum indices
    int32_t stopFound, startFound; // bit 0 forward, bit 1 reversed
    Code128EndInfo ends[2];
    int32_t barLevel[4], spaceLevel[4];
    Code128PatternScore patternScores[107];
    int32_t charStart, charEnd; // 1/1024 sample
    int32_t templatePositions[24], templateLevels[24];
    int32_t *values[2]; // scan-line value lists of the linear engine
    int32_t counts[2];
    int32_t valid[2];
};
// The Code 93 reader's line: the two four-module bars, the levels that
// tell one-module elements from wider ones, and the best candidate.
struct Code93LowResWork {
    int32_t charValues[kLowResSmallList]; // start (47) first
    int32_t charTotal;
    int32_t windowStart, windowEnd; // 1/1024 sample
    int32_t bestCount;
    int32_t bestValues[kLowResSmallList]; // data characters only
    int64_t bestError;
    int32_t bestForward;
    int64_t errorSum;
    int32_t errorCount;
    int32_t edgeLevel, leftEdge, rightEdge;
    int32_t leftQuietLevel, rightQuietLevel, leftBarLevel, rightBarLevel;
    int32_t startBar, stopBar;             // sample indices
    int32_t startBarCentre, stopBarCentre; // 1/1024 sample
    int32_t narrowLow, narrowHigh;
    int32_t estimatedModule, estimatedChars, forward;
    int32_t elementWidth, elementCentre;
    int32_t wideBars, wideSpaces, bestTotal;
    ExtremumRecord barCandidates[kLowResList - 2], spaceCandidates[kLowResList - 2];
    int32_t barLevelCount, spaceLevelCount;
    LevelGap barGaps[kLowResList], spaceGaps[kLowResList];
    int32_t barThresholds[kLowResList], spaceThresholds[kLowResList];
    int32_t barThresholdCount, spaceThresholdCount;
    int32_t cursor; // the first merged element not yet taken by a window
};
// The UPC/EAN reader's line: the region's extrema, the guard levels, the
// classified elements of one threshold pair and the candidates of each
// form. Positions and sample indices count from the end the reading
// starts at.
constexpr int32_t kUpcExtrema = 99;
constexpr int32_t kUpcElements = 50;
constexpr int32_t kUpcCandidates = 16;
struct UpcElement {
    int32_t extremum;    // index in the profile's extremum list
    int32_t sampleIndex; // from the start end
    int32_t kind;        // 0 bar, 1 space
    int32_t level;
    int32_t position; // 1/1024 sample from the start end
    int32_t slot;     // digit window, -1 none
    int32_t quality;  // measured width times depth beyond the mid level
    int32_t spacing;  // distance of the neighbouring extrema, 1/1024 module
    int32_t width;    // modules the decoded digit gives it
};
struct UpcCandidate {
    int32_t values[12]; // 0-9 odd, 10-19 even parity (UPC-E: six)
    int32_t count;
    int32_t valid;
    int32_t score;
};
struct UpcLowResWork {
    ExtremumRecord minima[kUpcExtrema], maxima[kUpcExtrema];
    int32_t minimaCount, maximaCount;
    ExtremumRecord sortedMinima[kUpcExtrema], sortedMaxima[kUpcExtrema];
    int32_t meanMinLevel, meanMaxLevel, midLevel;
    int32_t quietLevel, twoThirdsLevel;
    int32_t forms, form, digitCount, half;
    int32_t forward;
    int32_t start;      // the region's first sample in reading order, 1/1024
    int32_t moduleSize; // 1/1024 sample
    int32_t guardBarLevel, guardSpaceLevel;
    UpcElement elements[kUpcElements];
    int32_t elementCount;
    UpcElement sorted[kUpcElements];
    int32_t values[12];
    int32_t halfEnd;  // where the half just decoded ends, 1/1024 sample
    int32_t scoreSum; // of the digits decoded so far
    UpcCandidate candidates[4][kUpcCandidates];
    int32_t candidateCount[4];
    int32_t validCount;
    int32_t resultForm[2];
    int32_t resultCount[2];
    int32_t resultValues[2][12];
};
struct LowResState {
    LowResScanParams params;
    Code128LowResWork code128;
    MsiLowResWork msi;
    Code39LowResWork code39;
    I2of5LowResWork i2of5;
    CodabarLowResWork codabar;
    Code93LowResWork code93;
    UpcLowResWork upcEan;
};
