// Thin bands parallel to one decoded row of a stacked linear symbol
// (Codablock F, Code 49): the frame taken from the row's corners, a band at
// an offset across the rows put in the result record's corners for the
// linear engine to decode, and the whole symbol's corners once its rows
// are read.
#pragma once

#include <cstdint>

struct DecoderContext;

struct BandPoint {
    float x, y;
};

struct RowBandFrame {
    BandPoint a, b;       // the seed row's centre line, from side 0-3 to side 1-2
    BandPoint start, end; // the same line widened at both ends
    BandPoint across;     // unit vector across the rows, towards corners 3 and 2
    float module;         // module width in pixels
    float half;           // half height of a band
};

// The frame of the row whose four corners (x, y pairs; corners 0 and 1 end
// one long side, 3 and 2 the other) span `modules` modules: the centre line
// widened by `margin` modules at each end, bands one module high. False
// when the row is shorter than 20 pixels or its module narrower than
// `minModule`.
bool rowBands_frame(const int32_t corners[8], float modules, float margin, float minModule,
                    RowBandFrame *f);

// The centre of the seed row.
BandPoint rowBands_middle(const RowBandFrame &f);

// Puts the band `offset` pixels across the rows into the result's corners.
// False when a corner would leave the image.
bool rowBands_set(DecoderContext *ctx, const RowBandFrame &f, float offset);

// Writes the symbol's corners into the result: the seed row's ends moved
// `lo` and `hi` pixels across the rows.
void rowBands_symbolCorners(DecoderContext *ctx, const RowBandFrame &f, float lo, float hi);

// How one stacked code reads its bands: `walk` reads bands from the seed
// row outwards in one direction (+1 or -1 along the frame's `across`) into
// the code's row record in the context, until its rows end; 999 stop, else
// 0.
struct RowBandWalker {
    int32_t (*walk)(DecoderContext *ctx, const RowBandFrame &f, int32_t direction);
};

// Walks from the seed row against `across`, then along it (unless stopped),
// and leaves the linear engine's sampling step and module estimate as they
// were before the bands were decoded: 999 stop, else 0.
int32_t rowBands_walkBothWays(DecoderContext *ctx, const RowBandFrame &f,
                              const RowBandWalker &walker);

// Clears the result's text and returns -1: a symbol that failed.
int32_t rowBands_fail(DecoderContext *ctx);
