// The DotCode reader: dots found on a scan line, the lattice searched and
// grown from them, sampled into a dot matrix and decoded.
#pragma once

#include <cstdint>

struct DecoderContext;

// Flags of a decoded DotCode symbol.
enum : uint32_t {
    DOT_FLAG_FNC1_FIRST = 1u << 0,
    DOT_FLAG_APPLICATION = 1u << 1,
    DOT_FLAG_STRUCTURED_APPEND = 1u << 2,
    DOT_FLAG_READER_INIT = 1u << 3,
    DOT_FLAG_ECI = 1u << 4,
    DOT_FLAG_FNC3 = 1u << 5,
};

// What the decoder found besides the text; cleared before each decode.
struct DotFlagRecord {
    uint32_t flags;
    int32_t position; // structured append
    int32_t count;
    int32_t fnc3Positions[4];
    int32_t fnc3Count;
    uint8_t indicator[2]; // application indicator characters
    int32_t indicatorLength;
};

// Results of dcddgd01.
enum : int32_t {
    DOT_DECODED = 1,
    DOT_ERR_WORK_AREA = -1,
    DOT_ERR_RS = -2,
    DOT_ERR_ERASURES = -3,
    DOT_ERR_TOO_MANY = -4,
    DOT_ERR_DATA = -5, // a codeword with no meaning where it stands, or text too long
    DOT_ERR_STRUCTURED_APPEND = -7,
    DOT_ERR_ECI = -8,
    DOT_ERR_FNC3 = -9,
    DOT_ERR_TOO_FEW = -10,
};

// Decodes the dot matrix in ctx->dotcode (sample, sampleEven, sampleOdd)
// into the result's text, AIM identifier and quality words.
int32_t dcddgd01(DecoderContext *ctx, DotFlagRecord *flags);

// The 9-dot pattern of codeword value v (0..112).
uint16_t dotPattern(int32_t value);

// Dot measure around a start centre (x, y in whole pixels, in and out).
struct DotMeasure {
    int32_t width;  // across x
    int32_t height; // across y
    int32_t diag1;
    int32_t diag2;
    int32_t size; // mean
    int32_t threshold;
    int32_t contrast;
    int32_t x;
    int32_t y;
};
// 0 a dot, -1 start or measurement failed, -2 not round enough. Mode 1
// measures across x first, 2 across y first, 0 is the full measure with a
// contrast test.
int32_t lctdvd00(DecoderContext *ctx, DotMeasure *m, int32_t polarity, int32_t mode, int32_t limit);

// Binarises the w x h window at (x0, y0) of the image round the first dots
// into ctx->dotcode.window (dots 255, background 0) at the level between
// the means of the darkest and the brightest eighth of its middle 32 x 32.
void dotcode_binariseWindow(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t w, int32_t h,
                            int32_t polarity);

// Lattice search in the binary window: two lattice vectors (1/1024 pixel,
// vectors[0..1] = A, vectors[2..3] = B) and the start dot (whole pixels).
// 0 found, -1 none, 999 stop.
int32_t lctdgjo0(DecoderContext *ctx, int32_t vectors[4], int32_t start[2], int32_t midX,
                 int32_t midY, int32_t originX, int32_t originY, uint8_t *window, int32_t width,
                 int32_t height, int32_t dotSize);

// Lattice growth, rectangles, sampling and decoding from a start dot.
// The result delivery's value, -1 none, 999 stop.
int32_t lctdlas0(DecoderContext *ctx, const int32_t vectors[4], int32_t startX, int32_t startY,
                 int32_t dotSize);
// After a fit that read nothing: when the lattice it grew reached the dot
// box's limit of dots, or its dots span more dot positions than a symbol's
// matrix holds (a display or a printed screen, not a symbol), the cells
// holding its dots close to the route, since a triple on any of them grows
// the same lattice; so do the cells lying wholly inside both the rows and
// columns of nodes its dots reached and the box of their positions. True
// when it closed them.
bool dotcode_closeOverflowedLattice(DecoderContext *ctx, int32_t route);
// Whether the pixel lies a node or more inside the area of such a lattice
// closed to the route in this search pass: a triple there belongs to the
// same field, whose growth fails as the first did.
bool dotcode_inFieldArea(const DecoderContext *ctx, int32_t route, int32_t x, int32_t y);

// A candidate rectangle of lattice nodes.
struct DotRect {
    int32_t left, right, top, bottom;
    int32_t orientation; // 0 top, 1 bottom, 2 left, 3 right
};
// Orientation code of a rectangle (-1 none).
int32_t dotOrientation(const DotRect &r);
// Samples the rectangle into ctx->dotcode.sample; corners (FixPoint x, y
// pairs) written. 1 done, -1 rejected.
int32_t sampleDotGrid(DecoderContext *ctx, const DotRect &r, int32_t mirrored, int32_t corners[8]);
