// State of the search frame: the decode driver's bookkeeping, the sweep's
// edge threshold, the run walker's run list and the analysers' words.
#pragma once

#include <cstdint>

#include "frame/candidate_map.h"
#include "frame/rejected_borders.h"
#include "frame/toolbox_types.h"

constexpr int kRunListCapacity = 510;

// What a decode's search met, for a caller that decides whether another try
// with other passes is worth its time (KXD_GetSearchReasons): counted over
// all passes of one KXD_Decode, from zero.
struct SearchReasons {
    // Candidates handed to the analysers and locators.
    int32_t candidates;
    // Candidates that came close: a start or stop pattern the classifier
    // named, or a block of codewords that error correction could not mend.
    int32_t nearMisses;
    // Small isolated marks seen on the first sweep's lines: dark on a light
    // ground, and light on a dark one (about as tall as wide, ground on
    // both sides along the line and across it).
    int32_t darkDots;
    int32_t lightDots;
    // Finders and bull's-eyes whose modules are too small for the
    // locators at full size, seen on the caller's image.
    int32_t smallFinders;
    // Bar regions of small modules that no reader read, and start patterns
    // of small modules whose line could not be decoded, where the
    // grey-level readers of small candidates (property 602) were not on.
    int32_t smallModuleRegions;
    // Of the near misses, blocks of Data Matrix and QR Code codewords.
    int32_t matrixNearMisses;
};

// Where the first sweep met its small isolated marks on the caller's own
// image: a grid of cells kDotCellLeast pixels a side (larger on an image
// of more than kDotCellsMost cells a side), laid over the image at the
// first mark, and per cell the marks of each polarity (0 dark, 1 light),
// up to 255.
constexpr int32_t kDotCellsMost = 32;
constexpr int32_t kDotCellLeast = 32;
struct DotCells {
    int32_t width, height; // the image the grid lies over, 0 before the first mark
    int32_t side;          // cell side in pixels
    int32_t columns, rows;
    uint8_t count[2][kDotCellsMost * kDotCellsMost];
};

// Finders and bull's-eyes of small modules seen on the caller's image
// during a decode, gathered into a few clusters: each the box around its
// members' centres (pixels, inclusive), their count and the widest one's
// span; `count` counts all of them, `groupsRead` the groups of narrow runs
// whose neighbouring lines were read for them. For the driver's zoomed
// second look.
constexpr int kSmallFinderClusters = 4;
struct SmallFinderCluster {
    int32_t count;
    int32_t left, top, right, bottom;
    int32_t span;
};
struct SmallFinderRecord {
    int32_t count;
    int32_t groupsRead;
    SmallFinderCluster clusters[kSmallFinderClusters];
};

// What the driver did to a colour image: the grey crop it searched, in the
// caller's pixels (left, top, size of the source window and the step
// between converted pixels). width 0 when the last decode converted nothing
// or converted the whole image.
struct ColourCrop {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t step;
    int32_t greyWidth;
    int32_t greyHeight;
};

struct SearchState {
    // Minimum pixel difference of an edge in the sweep's extraction.
    int32_t lineEdgeThreshold;
    // The image's noise level (see search_noiseLevel), set by each search
    // pass: no sweep edge is weaker than 5 times it, and the bar-pair
    // analyser wants borders stronger than 3 times it.
    int32_t noiseLevel;
    // 0 after a quiet zone, 1 at a wide start bar (read by the classifier).
    int32_t candidateKind;
    // Span of the first nine Code 39 elements (tenths of a sample).
    int32_t code39RefSpan;
    // The region path's two state words, cleared before the second sweep.
    int32_t regionState[2];
    // A word of the PDF417 readers, cleared before each classification.
    int32_t pdf417StartWord;
    // The point classifier's scratch area.
    int32_t classifierScratch[100];
    // Candidates examined in the current pass.
    int32_t passCandidates;
    // What the whole decode met (cleared when it starts).
    SearchReasons reasons;
    // Where the first sweep's marks lay (cleared when the decode starts).
    DotCells dotCells;
    // Small finders of this decode (cleared when it starts).
    SmallFinderRecord smallFinders;
    // Borders too short for the bar-pair analyser that may be the frames
    // of small Grid Matrix macromodules (cleared when the decode starts).
    SmallFinderRecord smallGridBorders;
    // Where the candidate routes failed in the current pass.
    CandidateMap candidates;
    // The bar-pair analyser's rejected borders of the current pass.
    RejectedBorders rejectedBorders;
    // Its borders that the locators read nothing from in the current pass.
    RejectedBorders unreadBorders;
    // How its first look across a border fared in the current pass.
    AcrossLookTally acrossLooks;

    // Run list of the walker's finder phase: signed start and width.
    int32_t runStart[kRunListCapacity + 1];
    int32_t runWidth[kRunListCapacity + 1];
    // Shared with the QR locators: all three confirmation probes agreed.
    int32_t qrProbesAgree;
    int32_t shiftedPattern;
    // The walker's own probe, handed to the locators.
    EdgeProbe walkerProbe;

    // The decimated buffer holds the current image of this decode.
    int32_t decimatedFilled;
    ColourCrop colourCrop;
    // Row buffer of the minimum and maximum filters of the DPM passes.
    uint8_t dpmFilterRows[3840];
};
