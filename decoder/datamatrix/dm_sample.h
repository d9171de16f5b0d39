// Data Matrix sampling: clock-border measurement, grid sampling between the
// borders, the decode wrapper, the sampling entry of the locators, the
// adaptive sampler of large multi-region squares and the region helpers.
#pragma once

#include <stdint.h>

#include "datamatrix/dm_types.h"
#include "frame/module_matrix.h"
#include "frame/geometry.h"
#include "frame/toolbox_types.h"

struct DecoderContext;

// Largest number of module positions along one border.
constexpr int DM_MAX_BORDER = MODULE_MATRIX_MAX_SIDE + 2;

// dsmlgcv0, the grey 1..255 at a point (0 off the usable image), is served
// by the toolbox (frame/geometry.h). dmSampleGreys gives its values (mode 0
// bilinear, 1 sharpened) at `count` points, with the image and polarity
// taken once.
void dmSampleGreys(DecoderContext *ctx, const ModulePoint *points, int32_t count, int32_t mode,
                   uint8_t *out);

// Copies `rows` rows of `width` bytes from a packed source into a buffer with
// a larger row stride; returns the last destination row.
uint8_t *dsmlssv0(uint8_t *dst, const uint8_t *src, int width, int rows, int dstStride);
void dsmlssc0(ModulePoint *dst, const ModulePoint *src, int width, int rows, int dstStride);

// Row r, column c of an R x W grid to row W - 1 - c, column R - 1 - r.
void dmReflectAntiDiagonal(const uint8_t *src, uint8_t *dst, int rows, int columns);

// Decode wrapper: the grid of the ModuleMatrix, then its mirror image when
// mirror reading is on. 0 decoded, -1 not, 999 stopped.
int dsmldws0(DecoderContext *ctx, int *mirroredOut);

// One clock border from start to end, n modules: direction, module positions
// (Q10 distances from the start) and a score 0..100; returns the border
// length in 1/16 pixel.
int32_t dsmlgtoq(DecoderContext *ctx, UnitVector *direction, EdgeProbe *probe, int32_t *positions,
                 int32_t *score, int32_t sx, int32_t sy, int32_t ex, int32_t ey, int32_t n,
                 int32_t mode);

// Samples the grid between the measured top (column) and right (row)
// borders of the quad; binarises it. Returns the binariser's confidence, or
// 999 when stopped.
int32_t sampleDataMatrixGrid(DecoderContext *ctx, ModulePoint *centres, uint8_t *modules,
                             const int32_t *columnPositions, const int32_t *rowPositions,
                             int32_t *threshold, int32_t columns, int32_t rows,
                             const SymbolQuad *quad);

// Samples one data region between its own clock borders.
int32_t dsmlgds1(DecoderContext *ctx, ModulePoint *centres, uint8_t *modules,
                 DataRegionQuad *region, int32_t moduleSizeA, int32_t moduleSizeB,
                 int32_t borderMode);

// Edge-following re-sampling of the ModuleMatrix between the measured
// borders, rows along the top border (0) or, exchanged, along the right
// border (1); the grid is left in reading orientation. 0, 999 stopped,
// negative when it could not sample.
int32_t dmEdgeFollowingGrid(DecoderContext *ctx, const SymbolQuad *quad, const int32_t *A,
                            const int32_t *B, UnitVector dirTop, UnitVector dirRight, int32_t La,
                            int32_t Lb, int exchanged);

// Sampling entry of the first locator: 0 decoded, -1 not decoded, -2 clock
// borders rejected, 999 stopped.
int dsmlue00(DecoderContext *ctx, SymbolQuad *quad, int32_t borderMode, int32_t adaptiveAllowed);
// The clock-border test of dsmlue00 alone: 0, or -2.
int dsmlcq00(DecoderContext *ctx, SymbolQuad *quad, int32_t borderMode);

// Adaptive sampler for square multi-region symbols above 31 modules.
int dainua00(DecoderContext *ctx, const int32_t *topPositions, const int32_t *rightPositions,
             SymbolQuad *quad);
int sampleRegionsAndDecode(DecoderContext *ctx, DataRegionQuad *regions, int32_t *scoreOut,
                           int32_t regionCount, SymbolQuad *quad, int32_t borderMode);
int32_t findDarkestLineOffset(DecoderContext *ctx, FixPoint point, UnitVector lineDir,
                              UnitVector stepDir, int32_t modulePitch, int32_t rangePitch,
                              int32_t lengthModules, int32_t mode, int32_t bothSides);
// A line of the uniform division: direction, start and end points.
struct DmLineRecord {
    UnitVector direction;
    FixPoint start;
    FixPoint end;
};
int32_t alignLineByEdgeCount(DecoderContext *ctx, DmLineRecord *line, int32_t shiftX,
                             int32_t shiftY, int32_t modulesPerRegion, int32_t modulePitch);
int sampleByUniformRegions(DecoderContext *ctx, int32_t sizeA, int32_t sizeB, int32_t regionsA,
                           int32_t regionsB, SymbolQuad *quad);

// Region records of the crossing grid: one DataRegionQuad per region.
int32_t dmRegionsFromCrossings(DataRegionQuad *out, int32_t regionsPerRow, int32_t regionRows,
                               int32_t modulesA, int32_t modulesB, const CrossingGrid *grid);

// Pulls a point back inside the image toward another point; returns the
// number of one-pixel steps taken (also in *steps).
int32_t dsml2mei(DecoderContext *ctx, FixPoint *point, int32_t towardX, int32_t towardY,
                 int32_t *steps, int32_t margin);
// Weakest edge strength along the first `percent` of the line from A to B:
// 0 without edges, else at least 8.
int32_t dmsample2_estimateEdgeStrength(DecoderContext *ctx, int32_t ax, int32_t ay, int32_t bx,
                                       int32_t by, int32_t percent);
