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

// The grid resampler from the symbol's finder and alignment structures: 0
// done, -1 not available, -2 size not odd in 23-189, 999 stop.
int32_t lcthrs00(DecoderContext *ctx, FixPoint *grid, SymbolQuad *quad, const uint8_t *image,
                 int32_t width, int32_t height, int32_t lineDelta, int32_t size);
