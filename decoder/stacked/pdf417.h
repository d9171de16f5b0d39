// The PDF417 reader: codeword patterns and clusters, reading one codeword
// from a line, the symbol decode from a located region, the high-level
// decoding of the codewords into text, and the start/stop tests and edge
// tracing that find a symbol.
//
// Units: FixPoint positions (1/1024 pixel), Q10 unit vectors, edge
// positions and codeword widths in tenths of a sample. 999 always means
// that the search must stop at once and is passed up unchanged.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

constexpr int32_t kPdfStop = 999;
constexpr int32_t kPdfLocator = 7;
constexpr int32_t kMicroPdfLocator = 24;
constexpr int32_t kCompositeALocator = 25;

// --- Codeword patterns and clusters ---------------------------------------

// The eight element widths (modules) of a codeword value of a cluster
// (0, 3, 6); false for a value or cluster outside the tables.
bool pdf417_idealWidths(int32_t cluster, int32_t value, int32_t widths[8]);
// Cluster 0, 3 or 6 of eight element widths (any common unit), or -1. The
// packed t-sequence (six 4-bit fields, t1 highest; -1 when no pattern could
// be formed) and the ambiguity word (per field: 1 may be one more, 2 may be
// one less) are written. Direction 2 takes the widths in reverse order.
int32_t codepdf_getCluster(int32_t *pattern, int32_t *ambiguity, const int32_t *widths,
                           int32_t direction);
// Codeword value of a packed t-sequence in a cluster, or -1.
int32_t lookupCodeword(int32_t cluster, int32_t pattern);
// Codeword value of measured widths with their pattern and ambiguity: -1
// when none; quality = |correlation with the ideal widths| x 1024; a
// doubtful pattern is replaced by the one it resolved to.
int32_t cdpfgc00(DecoderContext *ctx, int32_t *quality, int32_t *pattern, int32_t ambiguity,
                 int32_t cluster, const int32_t *widths, int32_t direction);
// One codeword from a line segment: cluster 0, 3, 6; -1 no codeword of the
// expected width; -2 no samples; -3 too little contrast; -4 another failure
// of the row reader.
int32_t cdpfgv00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t *width, int32_t *pattern, int32_t *ambiguity, int32_t *slot,
                 int32_t codewordWidth, int32_t tolerance, int32_t widthCheck, int32_t reuse,
                 int32_t direction);
// cdpfgv00 on the sharpened mean of 2 * half + 1 lines half a pixel apart
// along `bar` (Q10 unit vector): for rows of a few pixels whose one-module
// elements blur away on a single line.
int32_t codepdf_getClusterAlongBars(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1,
                                    int32_t y1, UnitVector bar, int32_t half, int32_t *width,
                                    int32_t *pattern, int32_t *ambiguity, int32_t *slot,
                                    int32_t codewordWidth, int32_t tolerance, int32_t widthCheck,
                                    int32_t direction);
// The slot choice of cdpfgv00 after an extraction whose result is given.
int32_t pickCodewordSlot(DecoderContext *ctx, int32_t *width, int32_t *pattern, int32_t *ambiguity,
                         int32_t *slot, int32_t codewordWidth, int32_t tolerance, int32_t direction,
                         int32_t savedScale, int32_t doubleResolution, int32_t extractionResult);
// Robust read of one codeword: up to `tries` reads, then two re-extractions
// of the saved profile, until the wanted cluster (or, by mode, one of the
// alternatives) is read. The cluster, -1, or the row reader's -2..-4.
int32_t codepdf_getPdfCluster(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t *width, int32_t *pattern, int32_t *ambiguity, int32_t *slot,
                              int32_t wanted, int32_t alternativeA, int32_t alternativeB,
                              int32_t mode, int32_t codewordWidth, int32_t tolerance, int32_t reuse,
                              int32_t tries, int32_t direction);
// Writes the saved edge lists back into slots 0 and 1; returns width.
int32_t restoreRowSlots(DecoderContext *ctx, const int32_t *edges0, const int32_t *widths0,
                        int32_t count0, const int32_t *edges1, const int32_t *widths1,
                        int32_t count1, int32_t width);

// --- High-level decoding --------------------------------------------------

// Flags record of the high-level decoding.
struct PdfTextFlags {
    uint32_t flagsOut;    // 0x04 macro block, 0x08 reader initialisation, 0x10 ECI escape
    uint32_t options;     // bit 0 MicroPDF417, bit 1 GLI form, bit 3 emulation anywhere
    int32_t segmentIndex; // macro segment index
    uint8_t fileId[3];    // digits of the last file-ID codeword
};
constexpr uint32_t kPdfFlagMacro = 0x04;
constexpr uint32_t kPdfFlagReaderInit = 0x08;
constexpr uint32_t kPdfFlagEci = 0x10;
constexpr uint32_t kPdfOptionMicro = 0x1;
constexpr uint32_t kPdfOptionGli = 0x2;
constexpr uint32_t kPdfOptionEmulationAnywhere = 0x8;

// Data codewords (0..928) into text: 0 or a negative error; *length is
// written in every case (closing texts appended). The output holds at most
// `capacity` bytes; more is error -11.
int32_t dcddgd00(uint8_t *output, const int32_t *codewords, int32_t *length, PdfTextFlags *flags,
                 int32_t count, int32_t *aimModifier, int32_t capacity);
// An ECI escape at codewords[0] (925, 926 or 927 and its one or two
// values) into output: the bytes written; sets flag 0x10.
int32_t writeEciEscape(const int32_t *codewords, uint8_t *output, PdfTextFlags *flags);

// --- Symbol decoding --------------------------------------------------------

// The region record handed to the decode core.
struct PdfRegionScan {
    UnitVector u;           // down the bars, towards higher row numbers
    UnitVector scanRow;     // row direction of the best row-indicator scan
    UnitVector row;         // final row direction (the reference row's)
    UnitVector secondRow;   // row direction at the second row
    FixPoint reference;     // where the reference row's indicator codeword ends
    FixPoint second;        // the same on the second row
    int32_t referenceRow;   // -1 none
    int32_t secondRowNo;    // -1 none
    int32_t referenceWidth; // tenths of a sample
    int32_t secondWidth;
    int32_t module;     // pixels, rounded
    int32_t rowPitch;   // pixels per row along u, Q10
    int32_t bestScore;  // percent
    int32_t rowOffset;  // added to a row number for its cluster
    int32_t level;      // error-correction level 0..8
    int32_t stepBudget; // line steps of the next scan
    // MicroPDF417: the variant record (-1 none), the data columns found,
    // and the row address patterns read at the edge's top and bottom and
    // at the probe point: their numbers (1..52, 0 none), the codeword
    // width that goes with them (tenths of a sample) and where they end.
    int32_t variant;
    int32_t columns;
    int32_t rapNumber[3];
    int32_t rapWidth[3];
    FixPoint rapPoint[3];
};

int32_t scanRowIndicators(DecoderContext *ctx, PdfRegionScan *region, FixPoint start,
                          UnitVector row, int32_t length, int32_t side, int32_t kind);
int32_t measureRowStep(DecoderContext *ctx, PdfRegionScan *region, const int32_t *widths,
                       int32_t column, int32_t kind);
int32_t scoreRowDirection(DecoderContext *ctx, PdfRegionScan *region, FixPoint start,
                          UnitVector row, int32_t side, int32_t kind);
int32_t cdpfue00(DecoderContext *ctx, PdfRegionScan *region, UnitVector *row, FixPoint start,
                 int32_t rows, int32_t turns, int32_t side, int32_t kind);
int32_t readCodewordColumn(DecoderContext *ctx, PdfRegionScan *region, int32_t *widths,
                           int32_t column, int32_t step, int32_t kind, int32_t beyond);
int32_t findRawEdge(DecoderContext *ctx, FixPoint point, UnitVector direction, int32_t steps);
int32_t setSymbolCorners(DecoderContext *ctx, int32_t kind);
// Decode core: 0 decoded (the caller delivers it), 1 a composite 2D
// component without its linear component, -4 too many unread codewords,
// -5 uncorrectable, -6 data error, -8 symbology disabled, 999 stop.
int32_t cdpfeo01(DecoderContext *ctx, PdfRegionScan *region, int32_t ecCount, int32_t side,
                 int32_t kind);
int32_t finishPdfResult(DecoderContext *ctx, int32_t dataCount);
// The grid's last steps once it is read: unread codewords become erasures,
// Reed-Solomon correction over GF(929) with the level's reserve, the length
// descriptor, the result. -4, -5, -6, -8, 0, 1 or 999 as cdpfeo01.
int32_t pdf417_correctAndFinish(DecoderContext *ctx, int32_t ecCount, int32_t level);
// Error-correction codewords of a level (0..8), 0 for another level.
int32_t pdf417_ecCount(int32_t level);

// --- Start/stop tests and edge tracing ------------------------------------

int32_t decodePdfRegion(DecoderContext *ctx, FixPoint P, UnitVector c, UnitVector u, int32_t module,
                        int32_t q, int32_t kind, int32_t side);
int32_t traceQuadSide(FixLine side[2], FixPoint *A, FixPoint *B, DecoderContext *ctx,
                      EdgeProbe *probe, const FixLine &lineA, const FixLine &lineB, int32_t sign);
