// Records shared by the fixed-point toolbox and every locator: image points,
// directions and lines in fixed point, edge probes and their edge lists.
#pragma once

#include <cstdint>

// An image position in 1/1024 pixel (Q10).
struct FixPoint {
    int32_t x;
    int32_t y;
};

// A direction scaled to length 1024 (Q10).
struct UnitVector {
    int32_t x;
    int32_t y;
};

// A line: minor = slope * major / 1024 + intercept. orientation 1 means
// x-major (major = x), -1 y-major (major = y).
struct FixLine {
    int32_t orientation;
    int32_t slope;     // d(minor)/d(major), Q10
    int32_t intercept; // minor at major = 0, in the caller's unit
    int32_t dirX;      // unit direction, Q10
    int32_t dirY;
};

// The four corners of a located symbol, in order around it (1/1024 pixel).
struct SymbolQuad {
    FixPoint corner[4];
};

// One crossing of the grid lines of a multi-region symbol (19 words).
// Word 0 is the status (> 0 when found); words 5..12 are four point slots
// (slot 1 at words 5-6 ... slot 4 at words 11-12); words 17 and 18 are
// copied into the region record. The other words belong to the callers.
struct GridCrossing {
    int32_t word[19];
};

// One data region of a multi-region grid (20 words), built from the grid's
// crossings and scored by the Data Matrix sampler.
struct GridRegion {
    int32_t anyCornerFlag;    // 1 when a corner crossing has a positive status
    int32_t cornerStatus[4];  // top-left, top-right, bottom-right, bottom-left
    int32_t column;           // region column
    int32_t row;              // region row
    int32_t columnsPerRegion; // modules along A, borders included (the caller's)
    int32_t rowsPerRegion;    // modules along B, borders included (the caller's)
    int32_t pitchA;           // words 17 and 18 of the top-left crossing:
    int32_t pitchB;           // module pitches in 1/1024 pixel
    FixPoint corner[4];       // top-left, top-right, bottom-right, bottom-left
    int32_t score;            // mean of the two clock-border scores (0 until scored)
};

// The record that drives an edge probe (22 words).
struct EdgeProbe {
    int32_t stepX, stepY;     // direction of one sample, Q10
    int32_t normalX, normalY; // step across the probe for the band, Q10
    int32_t startX, startY;   // FixPoint of sample 0
    int32_t length;           // samples
    int32_t halfWidth;        // band has 2 * halfWidth + 1 lines
    int32_t span;             // derivative span (0 taken as 1)
    int32_t auxWord;          // set by callers, not read by the probes
    int32_t ratioNum, ratioDen;
    int32_t polaritySign;    // +1 or -1
    int32_t edgeLevel[2];    // results: mean grey at the first two edges
    int32_t edgeStrength[2]; // normalised derivative at the first two edges
    int32_t edgeIndex[2];    // derivative index of the first two edges
    int32_t minSlope, maxSlope;
    int32_t normaliser; // span * (2 * halfWidth + 1)
};

constexpr int kProbeMaxSamples = 2048;
constexpr int kSlotMaxEdges = 512;
constexpr int kProbeSlotCount = 3;

// Element widths between successive edges, tenths of a sample.
using ElementWidths = int32_t[kSlotMaxEdges];

// A numbered edge list of the context.
struct ProbeEdgeSlot {
    ElementWidths widths;         // widths[k] = edges[k + 1] - edges[k]
    int32_t edges[kSlotMaxEdges]; // tenths of a sample from sample 0
    int32_t count;                // widths = edges - 1; 0 one edge, -1 none
    int32_t levelMax;
    int32_t levelMin;
    int32_t barLevelMax;
    int32_t minModulation;
    int32_t thresholdWindow;
    int32_t charPeriod;
};

constexpr int kScanLineEntries = 512;

// The edges of the sweep line being analysed, in whole pixels.
struct ScanLineEdges {
    int32_t lineIsColumn;
    int32_t runDirection;
    int32_t strength[kScanLineEntries];
    int32_t position[kScanLineEntries]; // negative for a lightening edge
};

// Result of the border probe: the directed line through two edge points
// with the points, their strengths and their grey levels (13 words).
struct BorderRecord {
    FixLine line;
    FixPoint first;
    FixPoint second;
    int32_t strength[2];
    int32_t level[2];
};

// Point record of the border probe.
struct BorderStart {
    int32_t x, y;          // FixPoint
    int32_t keepThreshold; // 0: the first edge's strength becomes the threshold
    int32_t reaim;         // 1: point the normal at the first edge point
};
