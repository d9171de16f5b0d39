// Tables and helpers shared by the Han Xin sampler and grid decoder.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

struct DecoderContext;

// Per version (1-84): the alignment structures' first spacing, regular
// spacing and count per direction (none for versions 1-3), and the total
// codewords.
struct HanXinVersion {
    int32_t first;
    int32_t spacing;
    int32_t count;
    int32_t codewords;
};
extern const HanXinVersion kHanXinVersions[84];

// Reed-Solomon blocks of one version and error-correction level: up to
// three groups of equal blocks.
struct HanXinBlockGroup {
    int32_t blocks;
    int32_t data;
    int32_t check;
};
struct HanXinLevel {
    HanXinBlockGroup group[3];
};
extern const HanXinLevel kHanXinBlocks[84][4];

// Result flag of the grid decoder, and where the sampler keeps the
// orientation (0-7) in which the symbol decoded.
enum : int32_t { HX_FLAG_ECI = 16, HX_ORIENTATION_SHIFT = 8 };

// 1 for the modules of an n x n symbol that carry no data (the four 9 x 9
// corner regions and the alignment structures), 0 for data modules.
void hanXinStructure(uint8_t *map, int32_t n);

// Decodes the binarised ModuleMatrix (1 dark). 0 decoded; 249-252 the
// data stopped at an invalid value; -1 function information unreadable or
// version and size disagree; -2 size not odd in 23-189; -3 a block
// uncorrectable; -4 the data run past the codewords, do not fit the
// result or carry an ECI above 999999; 999 stop.
int32_t dcdhgd00(DecoderContext *ctx, int32_t *flags);

// Samples the grid points of the SamplingPointGrid into the ModuleMatrix,
// binarises and decodes: the result of dcdhgd00, or 999.
int32_t sampleHanXinModules(DecoderContext *ctx, int32_t *flags);

// Sampled position (i, j) of symbol module (r, c) of an n x n grid in
// orientation t (0-3 the four turns, 4-7 those of the transposed grid).
void hanXinOrient(int32_t t, int32_t n, int32_t r, int32_t c, int32_t *i, int32_t *j);

// The orientation (0-7) in which the four finder patterns best match the
// binarised n x n samples (1 dark).
int32_t hanXinFinderOrientation(const uint8_t *sampled, int32_t n);

// The grid resampler: moves the size x size grid onto the symbol's finder
// and alignment structures (quad corner 0 at the symbol's top-left,
// clockwise; finder corners found also move the quad's). 0 done (the grid
// may be unchanged), -2 size not odd in 23-189, 999 stop.
int32_t lcthrs00(DecoderContext *ctx, FixPoint *grid, SymbolQuad *quad, const uint8_t *image,
                 int32_t width, int32_t height, int32_t lineDelta, int32_t size);

// The four corner-module centres of an upright size x size grid placed on
// the finder patterns to a fraction of a module (top-left first,
// clockwise); a finder not found leaves its corner at the grid's point.
// 0 done, -2 size not odd in 23-189.
int32_t hanXinFinderCorners(DecoderContext *ctx, const FixPoint *grid, SymbolQuad *quad,
                            const uint8_t *image, int32_t width, int32_t height, int32_t lineDelta,
                            int32_t size);

// Writes the columns x rows points of a block of a grid (row stride
// `stride`) by bilinear interpolation between its four corner points
// (top-left first, clockwise), every division rounded to nearest.
void fillQuadBlock(const FixPoint *quad, FixPoint *grid, int32_t stride, int32_t firstRow,
                   int32_t firstColumn, int32_t columns, int32_t rows);

// Grey threshold of the pixels at a block's grid points (every `step`-th
// point in both directions): with *mode 0 or above and a two-level
// histogram the midpoint of its two levels (*mode becomes 1), otherwise
// the median (*mode becomes -1); 256 when no point was counted.
int32_t blockThreshold(const uint8_t *image, int32_t width, int32_t height, int32_t lineDelta,
                       bool inverted, const FixPoint *grid, int32_t stride, int32_t step,
                       int32_t firstRow, int32_t firstColumn, int32_t columns, int32_t rows,
                       int32_t *mode);
