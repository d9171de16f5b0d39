// State of the image analyses inside the decoder context: the exposure
// history, the statistics probe, the analysis work buffer, the specular
// detector's work area and the motion detector's reference windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/toolbox_types.h"

// Side of the square analysis work buffer (the spectrum block).
inline constexpr int32_t kAnalysisSide = 128;

// Work area of the specular detector: the sampling map and its histogram
// first, the contour store behind them.
inline constexpr size_t kSpecularMapBytes = 102400;
inline constexpr size_t kSpecularContourWords = 24576;
inline constexpr size_t kSpecularWorkBytes = kSpecularMapBytes + 4 * kSpecularContourWords;

// Motion windows: three lines of at most 256 pixels each.
inline constexpr int32_t kMotionWindowBytes = 768;

// Exposure history of the AGC scale (levels 0 mean "no sample").
struct ExposureHistory {
    int32_t scale;
    int32_t aboveLevel;
    int32_t aboveScale;
    int32_t belowLevel;
    int32_t belowScale;
    int32_t lastLevel;
};

struct MotionState {
    int32_t diffThreshold;
    int32_t minRun;
    int32_t countThreshold;
    int32_t lineLength;
    int32_t sampleCount;
    int32_t brightLevel;
    // Size of the frame the reference windows came from (0: no reference).
    int32_t refWidth;
    int32_t refHeight;
    uint8_t centre[kMotionWindowBytes];
    uint8_t left[kMotionWindowBytes];
    uint8_t right[kMotionWindowBytes];
};

struct AnalysisState {
    ExposureHistory history;
    EdgeProbe statProbe;   // line probes of the brightness quality
    EdgeProbe regionProbe; // probe pairs of the region analysis
    int32_t amplitudes[64];
    uint8_t work[kAnalysisSide * kAnalysisSide];
    MotionState motion;
    alignas(4) uint8_t specular[kSpecularWorkBytes];
};
