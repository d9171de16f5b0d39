// Aztec symbols after locating: the decode driver, the ring sampler and the
// data decoder, with the records they share.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

struct DecoderContext;

// One side record of a located bull's-eye square: the corner where the
// outer lines of this side and the one before meet, the run widths measured
// at the side's first and second point (tenths of a pixel) and the mean edge
// strength of its probes.
struct BullseyeSide {
    FixPoint corner;
    int32_t firstA, secondA;
    int32_t firstB, secondB;
    int32_t strength;
};

// The located bull's-eye: four sides in the order of the square's corners,
// and what the ring check found round its corners when the square fit read
// it: 1 the rings alternate, -1 they do not, 0 not read.
struct BullseyeFrame {
    BullseyeSide side[4];
    int32_t ringCheck = 0;
};

// What the data decoder found besides the data.
enum : int32_t {
    AZ_FLAG_FNC1_FIRST = 1,
    AZ_FLAG_FNC1_SECOND = 2,
    AZ_FLAG_STRUCTURED_APPEND = 4,
    AZ_FLAG_ECI = 16,
};

struct AztecResultFlags {
    int32_t flags;
    int32_t position; // structured append, 1-based
    int32_t count;
    int32_t idLength;
    uint8_t messageId[16];
};

// One row of the symbol table.
struct AztecSymbolRow {
    int32_t layers;
    int32_t size;      // modules per side
    int32_t codewords; // total codewords
    int32_t width;     // bits per codeword
    int32_t dataSide;  // side once the reference-grid lines are removed
};

// Row 0-3 compact symbols of 1-4 layers, rows 4-35 full-range of 1-32.
const AztecSymbolRow &aztecSymbolRow(int32_t row);
// Symbol side in modules for the layers: compact 4L + 11, full-range
// 4L + 15 plus two for each reference-grid line pair.
int32_t aztecSymbolSize(int32_t compact, int32_t layers);

// Decodes the sampled symbol in the module matrix (1 dark) into the
// result's data. 0 decoded; -1 size and layers disagree; -6 more data
// codewords than the symbol holds; -5 uncorrectable or no data; -2 the
// bits ran out inside a code; -3 FLG(7); -4 a non-digit in an ECI number;
// -7 structured-append count below the position; -8 the data do not fit
// the result; 999 stop.
int32_t dcdagd00(DecoderContext *ctx, AztecResultFlags *flags, int32_t layers,
                 int32_t dataCodewords);

// The character modes of the data codewords (count codewords of width
// bits, stuffed bits still in) into the result's data: 0, or the failures
// of dcdagd00 from -2 on.
int32_t aztecDecodeCodewords(DecoderContext *ctx, AztecResultFlags *flags, const uint16_t *words,
                             int32_t count, int32_t width);

// Reed-Solomon correction of the codewords read from the symbol (bytes for
// widths up to 8, 16-bit words above) with the reserve the decoder keeps.
// Corrections (0 or more) or negative.
int32_t correctAztecCodewords(DecoderContext *ctx, void *codewords, int32_t row,
                              int32_t dataCodewords);

// Locating the bull's-eye square. One axis: three ring-pair probes along
// (dx, dy) from the start points; its ends (the first edges on both sides),
// the directions of the two square sides it crosses, the mean ring width
// and diameter (tenths of a pixel). 0, -1 fewer than two probes accepted,
// -2 circular rings, -3 no end pair, -4 no side direction.
int32_t probeBullseyeAxis(DecoderContext *ctx, EdgeProbe *probe, FixPoint endsOut[2],
                          UnitVector sideDirectionsOut[2], int32_t *ringWidthOut,
                          int32_t *diameterOut, const FixPoint startPoints[3], int32_t dx,
                          int32_t dy);
// The direction d turned by the tangent 200/1024 either way (fxmtgt02),
// kept in the context for the last d: 1, or 0 when either turn fails.
int32_t azTurnedDirections(DecoderContext *ctx, UnitVector d, UnitVector *plus, UnitVector *minus);
// The square from two axes (ends: first back, first forward, second back,
// second forward; side directions in the same order), shrink moving each
// pair of ends a third of the way together: ring class 3 or 5, -1 to -4
// when a side fails.
int32_t fitBullseyeSquare(DecoderContext *ctx, EdgeProbe *probe, BullseyeFrame *frameOut,
                          const FixPoint axisEnds[4], const UnitVector sideDirections[4],
                          int32_t shrink);
// One side of the square from two probes: 1 the outer line, 2 the outer
// line and the two distinct points of the inner one, -1 / -2 when the first
// / second probe found nothing.
int32_t fitSideLines(DecoderContext *ctx, FixLine *outerOut, FixPoint innerOut[2],
                     BullseyeSide *sideRecordOut, EdgeProbe *probe, const FixPoint starts[2],
                     const UnitVector directions[2], UnitVector normal, int32_t reverse);
// The ring points on one probe across a side (0, 1 or 2) with the two run
// widths measured at each.
int32_t probeSideEdges(DecoderContext *ctx, FixPoint pointsOut[2], int32_t measureA[2],
                       int32_t measureB[2], EdgeProbe *probe, int32_t slot);
// The axis search and square fit of the up-sampled retry, then the decode.
int32_t locateaz_refineOrientation(DecoderContext *ctx, EdgeProbe *probe,
                                   const FixPoint centreRecord[3], int32_t ux, int32_t uy,
                                   int32_t diameter);

// Whether the rings round a located square's centre (its corners those of
// ring 3) alternate as a bull's-eye's do; the driver refuses a square whose
// rings do not before it samples the core.
bool bullseyeRingsAlternate(const DecoderContext *ctx, const FixPoint quad[4]);

// Decodes a located bull's-eye into a delivered result. 0 or the result of
// the delivery; -3 mode message unreadable or symbol outside the image; -4
// codewords uncorrectable; -5 other failures; 999 stop.
int32_t asmldc00(DecoderContext *ctx, const BullseyeFrame *frame, int32_t ringClass);

// The mode message of the sampled 15 x 15 core: rotation 0-3, -1 no
// orientation, -2 uncorrectable.
int32_t readModeMessage(DecoderContext *ctx, int32_t *compact, int32_t *layers,
                        int32_t *dataCodewords, int32_t *corrections);

// Grey value at a sampling point (1/1024 pixel): mode 1 sharpened mean of
// nine pixels, else bilinear; 0 outside the usable image, never 0 inside.
int32_t asmlgc00(DecoderContext *ctx, int32_t x, int32_t y, int32_t mode);

// Moves the corners of the bull's-eye square (the centres of the corner
// modules of its ring of side 7) by translation and linear terms to where
// the five inner rings, read at nine points per module, show the most
// contrast between dark and light. moduleSize in tenths of a pixel. 1
// moved, 0 already best (or no contrast), -1 no size.
int32_t fitSquareToBullseyeRings(DecoderContext *ctx, FixPoint quad[4], int32_t moduleSize);

// Moves the corners of ring r of the bull's-eye square (its side 2r
// modules) one module step diagonally inside, onto ring r - 1.
void aztecRingInside(FixPoint corners[4], int32_t r);

// Samples the rings of the symbol (or its core) outward from the
// bull's-eye square into the module matrix, binarised. 0, or 999 stop.
int32_t sampleAztecRings(DecoderContext *ctx, EdgeProbe *probe, FixPoint quad[4],
                         int32_t sideSizes[4], const int32_t sideStrengths[4], int32_t compact,
                         int32_t firstPass);

// Refines the count sampling points of one ring side held in the grid from
// gridIndex in steps of gridStep (predicted by the caller; the probe's
// direction is the side's outward normal, its threshold the side's edge
// strength) and fits the side's line. start is the side's module size
// (tenths of a pixel); startPoint and endPoint the side's predicted ends.
// Out: the measured module size (the input when not measured), the mean
// width between the edge pairs found (0 none) and the probe length used.
void refineRingSide(DecoderContext *ctx, FixLine *lineOut, EdgeProbe *probe, int32_t *sideSizeOut,
                    int32_t *edgeOffsetOut, int32_t *probeWidthOut, int32_t compact,
                    int32_t firstPass, int32_t start, FixPoint startPoint, FixPoint endPoint,
                    int32_t gridIndex, int32_t count, int32_t gridStep);

// The reference-grid sampler of large symbols: -1 when it cannot sample.
int32_t aaindr00(DecoderContext *ctx, FixPoint quad[4], int32_t size, const int32_t sideSizes[4],
                 EdgeProbe *probe);
// The block-wise grid fit after it.
int32_t asmlgm00(DecoderContext *ctx, FixPoint quad[4], int32_t size);

// Tests: 0 turns the ring path off so that every full-range size is
// sampled through the reference grid; 1 (the default) turns it back on.
void aztec_setRingPathForTests(int32_t enabled);

// Tests: 0 makes the ring sampler probe every outward edge afresh instead
// of reading it from the offset estimate's kept derivative; 1 (the
// default) keeps them.
void aztec_setOutwardProbeReuseForTests(int32_t enabled);
