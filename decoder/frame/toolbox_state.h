// State of the toolbox: probe edge slots, the sweep's edge list, found
// symbols and the work image.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

// Found-symbol lists: 0, 2, 3, 4 and 5 (list 1 does not exist).
constexpr int kFoundListCount = 6;
constexpr int kFoundList0Capacity = 288;
constexpr int kFoundList2Capacity = 64;
constexpr int kFoundList3Capacity = 512;
constexpr int kFoundList4Capacity = 128;
constexpr int kFoundList5Capacity = 64;

// One recorded quadrilateral in full-image pixels, grown by a margin, with
// the list's extra words (list 0: symbology words; list 3: polarity).
struct FoundSymbolEntry {
    int32_t corner[8]; // x0, y0, x1, y1, x2, y2, x3, y3
    int32_t extra[2];
    int32_t box[4]; // min x, min y, max x, max y of the corners
    int32_t hasBox; // 0: the point test reads the corners only (kFoundEntry...)
    // With kFoundEntryBoxedWithSides, side k (corner k to corner k + 1) as
    // the corner test's product for a point (x, y) of the box:
    // sideOffsets[k] + sideSlopes[2k] * x + sideSlopes[2k + 1] * y.
    int16_t sideSlopes[8];
    int32_t sideOffsets[4];
};
// hasBox: the corners on one line (no box), a box, a box and the sides'
// equations (every corner within kFoundSideLimit of 0).
constexpr int32_t kFoundEntryUnboxed = 0;
constexpr int32_t kFoundEntryBoxed = 1;
constexpr int32_t kFoundEntryBoxedWithSides = 2;
constexpr int32_t kFoundSideLimit = 16383;

// One family of bands of the found-list index: per band, a bit per entry
// whose extent reaches the band, and a bit per word of entries that has
// any such entry.
constexpr int kFoundIndexBands = 64;
constexpr int kFoundIndexWords = kFoundList3Capacity / 64;
static_assert(kFoundIndexWords <= 32, "a word of the index per bit of a summary");
struct FoundIndexBands {
    uint64_t bits[kFoundIndexBands][kFoundIndexWords];
    uint32_t words[kFoundIndexBands];
};

// Which entries of list 3 may hold a point: one bit per entry for each band
// of rows, of columns and of the two diagonals (x + y, x - y) that the
// entry's corners reach (bands 1 << shift pixels wide, twice that on the
// diagonals, the last band taking everything beyond), the entries without a
// box, the entries recorded through the index, and those recorded for the
// dark-on-light and the light-on-dark polarity. A look-up tests the entries
// whose bits its point's four bands share, those without a box and any
// entry written in place of a recording, less those of the other polarity;
// it visits only the words of entries that the four bands' summaries share,
// that hold an entry without a box, or that are not wholly recorded.
struct FoundListIndex {
    int32_t shift; // band width log 2 (0: not yet set)
    int32_t side;  // the image's larger side: x - y + side is not negative
    FoundIndexBands rows;
    FoundIndexBands columns;
    FoundIndexBands sums;
    FoundIndexBands differences;
    uint64_t unboxed[kFoundIndexWords];
    uint64_t indexed[kFoundIndexWords];
    uint64_t positive[kFoundIndexWords]; // extra word 1
    uint64_t negative[kFoundIndexWords]; // extra word -1
    uint32_t unboxedWords;               // words with an entry without a box
    uint32_t indexedWords;               // words whose 64 entries are all recorded
    // Kept from the words above for a look-up of polarity -1, 0 (or any
    // other) and 1: the entries not recorded for the other polarity, and of
    // those the ones tested whatever the bands (without a box, or not
    // recorded through the index).
    uint64_t admitted[3][kFoundIndexWords];
    uint64_t unbanded[3][kFoundIndexWords];
};

// List 3 along one line of the full image (a row, y fixed, or a column, x
// fixed): a bit per pixel of the line that its entries with the sides'
// equations hold, for a look-up of polarity -1 and of polarity 1, and the
// entries tested point by point (no box or no sides' equations, or not
// recorded through the index). Made for a line that many look-ups meet,
// kept while list 3 is neither written nor reset and its count stands (an
// entry recorded in a new slot joins it).
constexpr int kFoundLineBits = 4096;
constexpr int kFoundLineTested = 32;
struct FoundLineMemo {
    int32_t made;   // 1: made for `line` with list 3 as it stands
    int32_t usable; // 0: the line's entries did not fit (look-ups take the index)
    int32_t line;   // the full-image y of a row, x of a column
    int32_t count;  // list 3's count when made
    int32_t extent; // the bits cover the pixels 0 .. extent - 1 along the line
    uint64_t held[2][kFoundLineBits / 64];
    int32_t testedCount;
    int16_t tested[kFoundLineTested];
};
struct FoundLineMemos {
    FoundLineMemo along[2]; // 0: a row, 1: a column
    int32_t lastY, lastX;   // the row and the column most look-ups met of late
    int32_t run[2];         // their look-ups, less those elsewhere since
};

struct FoundSymbolList {
    int32_t count[kFoundListCount];
    FoundSymbolEntry list0[kFoundList0Capacity];
    FoundSymbolEntry list2[kFoundList2Capacity];
    FoundSymbolEntry list3[kFoundList3Capacity];
    FoundSymbolEntry list4[kFoundList4Capacity];
    FoundSymbolEntry list5[kFoundList5Capacity];
    FoundListIndex index3;
    mutable FoundLineMemos lines3; // a memory of look-ups, kept by const ones too
};

constexpr int kBorderTrackPoints = 256;

// Points of a tracked border (FixPoints).
struct BorderTrack {
    int32_t trackX[kBorderTrackPoints];
    int32_t trackY[kBorderTrackPoints];
    int32_t trackCount;
};

// Bits of workImageFlags: how the current work image was made.
enum : uint32_t {
    kWorkDecimated2 = 0x1,
    kWorkUpsampledWindow = 0x8, // the whole word equal to 8
    kWorkSharpened = 0x20,
    kWorkDecimated4 = 0x40,
    kWorkWindow = 0x80,
    kWorkBordered = 0x100,
    kWorkHalfSizeBuffer = 0x200,
    kWorkDecimatedX = 0x400,
    kWorkDecimatedY = 0x800,
    kWorkDpmHalf = 0x1000,
};

constexpr int32_t kWorkImageBytes = 1228800;

// Geometry words of the current result beside the DecodeResult: module
// counts set by the decoders, side lengths and module size set with the
// corners, and the alternative corners the QR decoder may leave.
struct ResultGeometry {
    int32_t columns;
    int32_t rows;
    int32_t sides[4];   // whole pixels
    int32_t moduleSize; // tenths of a pixel
    FixPoint altCorners[4];
};

struct WorkImageSave {
    uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t lineDelta;
};

struct ToolboxState {
    ProbeEdgeSlot slots[kProbeSlotCount];
    ScanLineEdges scanLine;
    EdgeProbe probe;         // the probe the locators share
    EdgeProbe scanProbe;     // the sweep's probe re-scan
    int32_t refEdgeStrength; // reference edge strength (>= 8)
    int32_t refEdgeLevel;    // reference grey level at edges
    BorderTrack borderTrack;

    FoundSymbolList found;
    uint32_t workImageFlags;
    int32_t workOriginX;
    int32_t workOriginY;
    int32_t gradingQuad[8]; // result corners kept for grading (FixPoint)

    ResultGeometry geometry;

    // The full-resolution grey image of the current decode (set at the start
    // of each decode, and by the decode driver).
    const uint8_t *fullImagePixels;
    int32_t fullImageWidth;
    int32_t fullImageHeight;
    int32_t fullImageLineDelta;
    // The image description saved while the work image is current
    // (pixels null when nothing is saved).
    WorkImageSave workSave;

    // The work image: the size of the image last written into the buffer.
    int32_t workWidth;
    int32_t workHeight;
    uint8_t workPixels[kWorkImageBytes];
};
