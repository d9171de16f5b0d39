// Work areas of the DotCode reader kept in the context: the binary window
// around the first dots, the lattice node table with its positions, the dot
// stack, the sampled dot matrix and the codewords of the decoder.
#pragma once

#include <stdint.h>

constexpr int32_t kDotWindowBytes = 90000;
constexpr int32_t kDotNodes = 188;
constexpr int32_t kDotStackCapacity = 1000;
constexpr int32_t kDotSampleCapacity = 1000;
constexpr int32_t kDotMaxCodewords = 113;
constexpr int32_t kDotMaxErasures = 40;
constexpr int32_t kDotFieldAreas = 16;

// One dot waiting on the growth stack: its node, its measuring threshold
// and its own lattice vectors (1/1024 pixel).
struct DotStackEntry {
    int16_t row, column;
    int32_t threshold;
    int32_t ax, ay, bx, by;
};

// Dots too small for the dot measure, seen on the caller's image during a
// decode: how many triples and the box around them (pixels, inclusive),
// for the driver's enlarged second look.
struct SmallDotRecord {
    int32_t triples;
    int32_t left, top, right, bottom;
    int32_t polarity; // 1 dark dots, -1 light dots, 2 both
};

// The area of a dot field too large for a symbol that a growth crossed: its
// start node's position (whole pixels), one node's steps along a row and a
// column (1/1024 pixel; their determinant made positive by `sign`), the
// rows and columns of nodes its dots reached (from the start node) and the
// box of their positions (pixels, inclusive).
struct DotFieldArea {
    int32_t route;
    int64_t ox, oy, cx, cy, rx, ry, det, sign;
    int32_t cLo, cHi, rLo, rHi;
    int32_t minX, maxX, minY, maxY;
};

struct DotCodeState {
    int32_t dotPolarity;      // 1 dark dots, -1 light dots
    int32_t dotSecondAttempt; // 1 while the lattice is searched a second time
    SmallDotRecord smallDots;
    // Binary window: 255 dot pixel, 0 background, 128/129 search marks.
    uint8_t window[kDotWindowBytes];
    // Fill stack of the blob search (pixel indices of the window).
    int32_t fillStack[kDotWindowBytes / 4];
    // Node flags, the byte right of a dot node holding the dot's size.
    uint8_t nodes[kDotNodes][kDotNodes];
    // Node positions (whole pixels).
    int32_t nodeX[kDotNodes][kDotNodes];
    int32_t nodeY[kDotNodes][kDotNodes];
    DotStackEntry stack[kDotStackCapacity];
    // The lattice last grown: its dots and the rows and columns of nodes
    // holding them (its dot box), also when the growth was cut short.
    int32_t grownDots;
    int32_t grownTop, grownBottom, grownLeft, grownRight;
    // The areas of the fields too large for a symbol met in this search
    // pass (the pass's candidate map clears them).
    DotFieldArea fieldAreas[kDotFieldAreas];
    int32_t fieldAreaCount;
    // Sampled dot matrix in reading order (0 none, 1 dot, 2 uncertain) and
    // the symbol's even and odd dimension.
    uint8_t sample[kDotSampleCapacity];
    int32_t sampleEven;
    int32_t sampleOdd;
    // Decoder work: uncertain flags per dot, codewords and erasures.
    uint8_t uncertain[kDotSampleCapacity];
    int32_t codewords[kDotMaxCodewords + 1];
    int32_t primary[kDotMaxErasures + 1];
    int32_t secondary[kDotMaxCodewords + 1];
};
