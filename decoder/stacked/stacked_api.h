// What the linear engine and the linear paths call of the PDF417, Code 49,
// Codablock F and composite readers.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// Start slot of index 7: 1 a PDF417 start read forwards, 2 a stop read
// backwards, 0 none; writes the two module estimates when it finds one.
int32_t cdpftr00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
// The two-line reader's PDF417 test on edge slot 0's edges and widths: a the
// bar and b the space module estimate (the widths' unit), mode the index of
// the widest bar (0, 7 or 8; any other gives 0). 1 a start pattern, 2 a
// stop pattern, 0 none.
int32_t cdpfss00(const int32_t *edges, const int32_t *widths, int32_t a, int32_t b, int32_t mode);
// The Code 49 row (index 17) of the start, decode and get-data tables.
int32_t cd4str00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cd4dcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t cd4gtD00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
// PDF417 from a bar line that met its start or stop (pixels): 0 decoded,
// -1 not, 999 stop.
int32_t cdpfef00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// PDF417 inside the current result quadrilateral: 0, -1, 999.
int32_t cdpfeo00(DecoderContext *ctx);
// MicroPDF417 / CC-A from a linear region: the bar line's end points, the
// bar and across directions, the bar line's middle point, a search
// distance in pixels. 0 decoded, 999 stop, else nothing read.
int32_t mcodee00(DecoderContext *ctx, const int32_t end0[2], const int32_t end1[2],
                 const UnitVector *bar, const UnitVector *across, const int32_t middle[2],
                 int32_t distance);
// The same for the 2D component the composite linkage looks for beside a
// linear symbol read: a probe point where no row address column was
// confirmed is probed again in turned reading directions too (the
// component's edge lies where the linkage expects it, at a small angle
// the first probe lines may miss).
int32_t micropdf_locateComponent(DecoderContext *ctx, const int32_t end0[2], const int32_t end1[2],
                                 const UnitVector *bar, const UnitVector *across, int32_t distance);
// Composite linkage: after a linear read (mode 2) 0 the linear result
// stands, -1 failure (linear result cleared); after a 2D component (mode 1)
// 0 the linear component was found and joined, -1 not found. 999 stop.
int32_t ui11dc00(DecoderContext *ctx, int32_t leftMargin, int32_t rightMargin, int32_t mode);
struct PdfRegionScan;
// MicroPDF417 rows and variant from its row address patterns: 1 identified,
// 0 not. ends: the edge's two ends (1/1024 pixel); range: [first, end) of
// variant records, first -1 keeps the variant in the region.
int32_t mcodcn00(DecoderContext *ctx, PdfRegionScan *region, const int32_t ends[4],
                 const int32_t range[2], int32_t rapColumn, int32_t sign, int32_t kind);
// Codablock F from a Code 128 row's four corners (x, y pairs): 0, 999, -1.
int32_t cdbodc00(DecoderContext *ctx, const int32_t corners[8], int32_t mode);
// One pass of the Codablock F row walk from those corners (pass 0..3, side
// 1 or 2): 0 decoded, 999 stop, -1 a row not found or not decoded, -2 rows
// out of order or the module under 2 pixels, -3 not a Codablock F row, -4
// check characters wrong, -5 too many data characters.
int32_t scanCodablockRows(DecoderContext *ctx, const int32_t corners[8], int32_t pass,
                          int32_t side);
// Code 49 symbol from a decoded row's four corners: 0, 999, -1.
int32_t cd4lad00(DecoderContext *ctx, const int32_t corners[8]);
// Wraps the linear text in the result and a TLC39 symbol's 2D text in the
// message envelope of the 2D text's kind (first character a digit or not,
// after the three-character identifier when the AIM prefix is on). 0.
int32_t stacked_mergeTlc39(DecoderContext *ctx, const uint8_t *text, int32_t length);
// True when the point (pixels) lies inside a symbol of the given
// SymbologyMaskEx bit already found in this image: a stacked reader does
// not read its rows a second time.
bool stacked_insideFoundSymbol(const DecoderContext *ctx, float x, float y, uint32_t symbologyEx);
// 1 when the PDF417 reader has read the 2D part of a TLC39 symbol and its
// linear part is still to be read (the linkage flag's bit of value 2 with
// 918 as the first codeword).
int32_t stacked_tlc39Pending(const DecoderContext *ctx);
