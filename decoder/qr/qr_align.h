// Records of the alignment-pattern grid of a QR Code symbol and the cell
// samplers that read the symbol between the alignment centres.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_sample.h"

// Row stride of the alignment grid and of the cell grid.
inline constexpr int32_t QR_ALIGN_STRIDE = 7;
inline constexpr int32_t QR_CELL_STRIDE = 8;
// Most module steps across one cell (the widest gap between alignment
// coordinates).
inline constexpr int32_t QR_CELL_MAX_STEPS = 28;

struct AlignmentEntry {
    int32_t x; // FixPoint, 1/1024 pixel
    int32_t y;
    int32_t found;
};

// n x n centres in row-major order with a row stride of 7: entry (r, c) is
// the centre of module (coordinate[r], coordinate[c]).
struct AlignmentGrid {
    AlignmentEntry entry[QR_ALIGN_STRIDE * QR_ALIGN_STRIDE];
};

// Two Q10 unit vectors and the module pitch along each (1/1024 pixel).
struct AlignmentSearchFrame {
    UnitVector u1;
    UnitVector u2;
    int32_t pitch1;
    int32_t pitch2;
};

// Corners top-left, top-right, bottom-right, bottom-left (the centres of the
// cell's corner modules) and the module steps across and down.
struct QrCell {
    FixPoint corner[4];
    int32_t columns;
    int32_t rows;
};

// (n + 1) x (n + 1) cells with a row stride of 8.
struct QrCellGrid {
    QrCell cell[QR_CELL_STRIDE * QR_CELL_STRIDE];
};

// The even lattice of one cell: (rows + 1) x (columns + 1) points, row-major
// with the given stride.
void cellSamplePoints(FixPoint *out, FixPoint c0, FixPoint c1, FixPoint c2, FixPoint c3,
                      int32_t columns, int32_t rows, int32_t stride);

// Corner 2 of the cell from the parallelogram of its other three corners.
void completeCellCorner2(QrCell *cell);

// Samples the symbol cell by cell, each cell evenly spaced with its own
// threshold, and decodes it (up to three attempts with refined border
// corners): 0 decoded (the quad becomes the symbol's outer corner modules),
// -1 not decoded, 999 stop. The caller's cell grid is left as it was.
int32_t qsmlua02(DecoderContext *ctx, SymbolQuad *quad, QrCellGrid *cells, int32_t n,
                 const int32_t *coordinates, int32_t version, EdgeProbe *probe);

// Border refinements: each outer corner facing an alignment pattern moved
// to six measured modules from it (from its own pattern, variant 0, or from
// the pattern and the next one inwards, variant 1). Always 0.
int32_t qaineb00(DecoderContext *ctx, QrCellGrid *cells, int32_t n, EdgeProbe *probe);
int32_t qaineb01(DecoderContext *ctx, QrCellGrid *cells, int32_t n, int32_t version,
                 EdgeProbe *probe);

int32_t placeBorderPointFromOuter(DecoderContext *ctx, FixPoint *point, FixPoint centre,
                                  EdgeProbe *probe);
int32_t placeBorderPointFromInner(DecoderContext *ctx, FixPoint *point, FixPoint centre,
                                  FixPoint inner, int32_t modules, EdgeProbe *probe);

// Module positions measured along the top timing row and the left timing
// column between consecutive grid centres, and the same as Q10 fractions of
// each segment.
struct TimingFractions {
    int32_t count; // positions along the top row
    int32_t valid; // 1 once every segment of both lines was measured
    FixPoint top[180];
    FixPoint left[180];
    int32_t topFractions[180];
    int32_t leftFractions[180];
    int32_t bandStart[8]; // entry k: coordinate[k - 1] - 6
};

// Measures the timing row and column between the grid centres: 0 measured,
// -1 a segment could not be measured, 999 stop.
int32_t measureTimingBetweenAlignments(DecoderContext *ctx, TimingFractions *out,
                                       const QrCellGrid *cells, const QrFinderRecord *finders,
                                       const QrFinderTriple *triple, int32_t rotation,
                                       EdgeProbe *probe, int32_t n);
// Splits timing runs that swallowed lost modules so that edge slot 0 holds
// `expected` edges: 1 rebuilt, 0 kept, -1 unusable.
int32_t splitMergedRuns(DecoderContext *ctx, int32_t expected);

// Cell sampling with the module spacing of the timing measurement.
int32_t qsmlat00(DecoderContext *ctx, SymbolQuad *quad, QrCellGrid *cells, int32_t n,
                 const int32_t *coordinates, const TimingFractions *fractions, int32_t version,
                 EdgeProbe *probe);

// Template search for one alignment pattern near the centre (in/out): 1
// found, 0 not found, 999 stop. Scales 1: passes at 100 and 90 percent.
int32_t searchAlignmentNear(DecoderContext *ctx, FixPoint *centre,
                            const AlignmentSearchFrame *frame, int32_t range, int32_t scales);
// The ring between range and outer range (modules), perfect matches only.
int32_t searchAlignmentRing(DecoderContext *ctx, FixPoint *centre,
                            const AlignmentSearchFrame *frame, int32_t range, int32_t outer);
// Centre from the edges across the pattern's outer ring: 0, or -1 with the
// centre unchanged.
int32_t refineAlignmentCentre(DecoderContext *ctx, FixPoint *centre,
                              const AlignmentSearchFrame *frame, EdgeProbe *probe);
// Searches the interior entries of the grid: 0 or 999.
int32_t searchInteriorAlignments(DecoderContext *ctx, AlignmentGrid *grid, int32_t n,
                                 const int32_t *offsets, EdgeProbe *probe);
void alignmentTemplateBox(FixPoint box[4], int32_t x, int32_t y, const AlignmentSearchFrame *frame,
                          int32_t scale);
void sampleAlignmentLattice(DecoderContext *ctx, uint8_t values[25], FixPoint points[25],
                            const FixPoint box[4]);
void meanOfPoints(FixPoint *out, const FixPoint *points, int32_t count);

// Fourth corner P + Q - A of the parallelogram whose corner A lies between
// P and Q.
void parallelogramCorner(FixPoint *out, FixPoint p, FixPoint a, FixPoint q);

// Locates the alignment patterns and builds the cell grid: 0 for version 1,
// -1 when the symbol cannot be used (counter-clockwise quad, corner pattern
// missing, too many patterns missing), 999 stop, else n * n minus the
// entries filled in.
int32_t qainua00(DecoderContext *ctx, QrCellGrid *cells, int32_t *n, int32_t coordinates[7],
                 TimingFractions *fractions, const QrReferenceQuad *quad,
                 const QrFinderRecord *finders, const QrFinderTriple *triple, int32_t rotation,
                 int32_t version, EdgeProbe *probe);
// Samples the cells: 0 decoded, -1 not decoded, 999 stop.
int32_t qainus00(DecoderContext *ctx, SymbolQuad *quad, QrCellGrid *cells, int32_t n,
                 const int32_t *coordinates, const TimingFractions *fractions, int32_t version,
                 EdgeProbe *probe);
