// Data Matrix ECC 200 grid decoding: size identification, the 15 x 15
// variant, the mapping matrix, codewords, correction and data.
#include "datamatrix/dm_decode.h"

#include <string.h>

// clang-format off
const DmSizeRow dataMatrixSizeTable[DM_SIZE_COUNT] = {
    // squares 10 x 10 .. 26 x 26
    {8, 1, 3, 5, 1, 2, 0},        {10, 1, 5, 7, 1, 3, 0},       {12, 1, 8, 10, 1, 5, 7},
    {14, 1, 12, 12, 1, 6, 9},     {16, 1, 18, 14, 1, 7, 11},    {18, 1, 22, 18, 1, 9, 15},
    {20, 1, 30, 20, 1, 10, 17},   {22, 1, 36, 24, 1, 12, 21},   {24, 1, 44, 28, 1, 14, 25},
    // 32 x 32 .. 52 x 52
    {14, 2, 62, 36, 1, 18, 33},   {16, 2, 86, 42, 1, 21, 39},   {18, 2, 114, 48, 1, 24, 45},
    {20, 2, 144, 56, 1, 28, 53},  {22, 2, 174, 68, 1, 34, 65},  {24, 2, 204, 84, 2, 42, 78},
    // 64 x 64 .. 104 x 104
    {14, 4, 280, 112, 2, 56, 106},  {16, 4, 368, 144, 4, 72, 132},  {18, 4, 456, 192, 4, 96, 180},
    {20, 4, 576, 224, 4, 112, 212}, {22, 4, 696, 272, 4, 136, 260}, {24, 4, 816, 336, 6, 168, 318},
    // 120 x 120, 132 x 132, 144 x 144
    {18, 6, 1050, 408, 6, 204, 390}, {20, 6, 1304, 496, 8, 248, 472},
    {22, 6, 1558, 620, 8, 310, 590},
    // 144 x 144 block figures
    {0, 0, 156, 62, 2, 0, 0},
    // rectangles 8 x 18, 8 x 32, 12 x 26, 12 x 36, 16 x 36, 16 x 48
    {16, 1, 5, 7, 1, 3, 0},       {14, 2, 10, 11, 1, 5, 0},     {24, 1, 16, 14, 1, 7, 11},
    {16, 2, 22, 18, 1, 9, 15},    {16, 2, 32, 24, 1, 12, 21},   {22, 2, 49, 28, 1, 14, 25},
    // rectangular extension sizes
    {22, 2, 18, 15, 1, 7, 12},    {14, 4, 24, 18, 1, 9, 15},    {14, 4, 43, 27, 1, 13, 24},
    {14, 4, 62, 36, 1, 18, 33},   {14, 2, 49, 28, 1, 14, 25},   {16, 2, 55, 33, 1, 16, 30},
    {22, 2, 80, 41, 1, 20, 38},   {14, 4, 108, 46, 1, 23, 43},  {14, 2, 52, 32, 1, 16, 29},
    {18, 2, 70, 38, 1, 19, 35},   {22, 2, 90, 42, 1, 21, 39},   {14, 4, 118, 50, 1, 25, 47},
};
// clang-format on

namespace {

struct DmRectangle {
    int rows;
    int columns;
    int index;
};

// The size table holds just the width of a rectangle, as regions * (regionSize + 2), so the
// heights live here. The third figure is the table row and must follow the table's order: 8 x 32
// is row 26, where 2 * (14 + 2) = 32.
constexpr DmRectangle kRectangles[] = {
    {8, 18, 25},  {8, 32, 26},  {12, 26, 27}, {12, 36, 28}, {16, 36, 29}, {16, 48, 30},
    {8, 48, 31},  {8, 64, 32},  {12, 64, 33}, {16, 64, 34}, {24, 32, 35}, {24, 36, 36},
    {24, 48, 37}, {24, 64, 38}, {26, 32, 39}, {26, 40, 40}, {26, 48, 41}, {26, 64, 42},
};

// Module patterns of the 15 x 15 variant (1 = dark).
constexpr uint8_t kRow15[13] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0};
constexpr uint8_t kCol15[12] = {0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1};

} // namespace

// Squares are computed from the side and rectangles looked up. The formulas mirror the order of
// the size table, so rows cannot be moved there without changing them here.
int dmSizeIndex(int rows, int columns, int *variant15) {
    if (variant15 != nullptr) {
        *variant15 = 0;
    }
    if ((rows & 1) != 0 || (columns & 1) != 0) {
        if (rows == 15 && columns == 15) {
            if (variant15 != nullptr) {
                *variant15 = 1;
            }
            // Index 2 is the 14 x 14 size, whose 12 x 12 mapping matrix and codeword counts the
            // variant shares.
            return 2;
        }
        return DM_ERR_ODD;
    }
    if (rows == columns) {
        int r = rows;
        if (r >= 10 && r <= 26) {
            return (r - 10) / 2;
        }
        if (r == 32 || r == 36 || r == 40 || r == 44 || r == 48 || r == 52) {
            // These sizes go up in steps of 4: 32 gives 9 and 52 gives 14. The next group steps by
            // 8, so 64 gives 15 and 104 gives 20.
            return r / 4 + 1;
        }
        if (r == 64 || r == 72 || r == 80 || r == 88 || r == 96 || r == 104) {
            return r / 8 + 7;
        }
        if (r == 120) {
            return 21;
        }
        if (r == 132) {
            return 22;
        }
        if (r == 144) {
            return 23;
        }
        return DM_ERR_SIZE;
    }
    for (const DmRectangle &rect : kRectangles) {
        if (rect.rows == rows && rect.columns == columns) {
            return rect.index;
        }
    }
    return DM_ERR_SIZE;
}

void dmSymbolDimensions(int sizeIndex, int *rows, int *columns) {
    *rows = 0;
    *columns = 0;
    if (sizeIndex < 0 || sizeIndex >= DM_SIZE_COUNT || sizeIndex == DM_INDEX_144_BLOCKS) {
        return;
    }
    if (sizeIndex < DM_INDEX_144_BLOCKS) {
        // Each data region has a border of one module on both sides, hence the 2: index 9 gives 2
        // * (14 + 2) = 32.
        const DmSizeRow &s = dataMatrixSizeTable[sizeIndex];
        *rows = *columns = s.regions * (s.regionSize + 2);
        return;
    }
    for (const DmRectangle &rect : kRectangles) {
        if (rect.index == sizeIndex) {
            *rows = rect.rows;
            *columns = rect.columns;
        }
    }
}

// Works destructively: the mapping matrix is compacted over the start of modules, so the caller's
// grid is gone afterwards. Returns the encodation number, a negative failure code or, in grey
// mode, the codeword total without correction or decoding.
int dmDecodeGrid(DecoderContext *ctx, uint8_t *modules, int rows, int columns,
                 DataMatrixDecodeInfo *info, DmGridIo *io) {
    int variant15 = 0;
    int sizeIndex = dmSizeIndex(rows, columns, &variant15);
    if (sizeIndex < 0) {
        return sizeIndex;
    }
    const DmSizeRow &sz = dataMatrixSizeTable[sizeIndex];
    const int total = sz.dataCodewords + sz.eccCodewords;
    int dataPerBlock;
    int eccPerBlock;
    int blocks;
    // The largest symbol has blocks of two lengths: 2 * 155 + 8 * 156 = 1558 data codewords, each
    // block with 62 for correction. The figures reported give the shorter length, while the
    // correction is passed the longer one from the extra table row.
    if (sizeIndex == 23) {
        io->totalCodewords = total;
        io->blockFigures[0] = 2;
        io->blockFigures[1] = 8;
        io->blockFigures[2] = 155;
        io->blockFigures[3] = 62;
        dataPerBlock = dataMatrixSizeTable[DM_INDEX_144_BLOCKS].dataCodewords;
        eccPerBlock = dataMatrixSizeTable[DM_INDEX_144_BLOCKS].eccCodewords;
        blocks = 10;
    } else {
        io->totalCodewords = total;
        io->blockFigures[0] = sz.blocks;
        io->blockFigures[1] = 0;
        io->blockFigures[2] = sz.dataCodewords / sz.blocks;
        io->blockFigures[3] = sz.eccCodewords / sz.blocks;
        dataPerBlock = sz.dataCodewords / sz.blocks;
        eccPerBlock = sz.eccCodewords / sz.blocks;
        blocks = sz.blocks;
    }
    io->dataLength = 0;

    int ncol;
    int nrow;
    if (variant15) {
        int rowDiff = 0;
        int colDiff = 0;
        for (int k = 0; k < 13; ++k) {
            // Checks row 1, columns 1 to 13, and below it column 13, rows 2 to 13, against the
            // fixed patterns. Up to 4 differing modules are tolerated in each.
            if (modules[1 * 15 + 1 + k] != kRow15[k]) {
                ++rowDiff;
            }
        }
        for (int k = 0; k < 12; ++k) {
            if (modules[(2 + k) * 15 + 13] != kCol15[k]) {
                ++colDiff;
            }
        }
        if (rowDiff > 4 || colDiff > 4) {
            return DM_ERR_ODD;
        }
        // Rows 2 .. 13, columns 1 .. 12, each 2 x 2 block turned half a turn.
        uint8_t m[144];
        for (int r = 0; r < 12; ++r) {
            for (int c = 0; c < 12; ++c) {
                m[r * 12 + c] = modules[(r + 2) * 15 + c + 1];
            }
        }
        for (int r = 0; r < 12; r += 2) {
            for (int c = 0; c < 12; c += 2) {
                // a and b are kept because their places are overwritten before they are moved. A
                // block a b over c d becomes d c over b a.
                uint8_t a = m[r * 12 + c];
                uint8_t b = m[r * 12 + c + 1];
                m[r * 12 + c] = m[(r + 1) * 12 + c + 1];
                m[(r + 1) * 12 + c + 1] = a;
                m[r * 12 + c + 1] = m[(r + 1) * 12 + c];
                m[(r + 1) * 12 + c] = b;
            }
        }
        memcpy(modules, m, sizeof m);
        ncol = 12;
        nrow = 12;
    } else {
        // Mapping matrix: the interiors of the data regions, written in place.
        const int rs = sz.regionSize;
        const int regionsAcross = sz.regions;
        const int square = rows == columns;
        // A square repeats its regions downwards as well as across. A rectangle is a single band
        // as high as the symbol without its top and bottom border.
        const int bands = square ? sz.regions : 1;
        const int bandHeight = square ? rs : rows - 2;
        int o = 0;
        for (int b = 0; b < bands; ++b) {
            for (int r = 0; r < bandHeight; ++r) {
                // Skips the border rows between bands: in a 32 x 32 symbol, band 1 starts at row 1
                // + 16 = 17.
                const uint8_t *src = modules + (1 + b * (bandHeight + 2) + r) * columns;
                for (int g = 0; g < regionsAcross; ++g) {
                    const uint8_t *s = src + 1 + g * (rs + 2);
                    // The write offset trails the source by more than a region's width from the
                    // start, and the gap grows by 2 per region, so no module is overwritten before
                    // it has been read.
                    memmove(modules + o, s, static_cast<size_t>(rs));
                    o += rs;
                }
            }
        }
        ncol = regionsAcross * rs;
        nrow = bands * bandHeight;
    }

    uint8_t *cw = io->codewords;
    int read = readDataMatrixCodewords(cw, modules, sizeIndex, ncol, nrow, info);
    if (info->greyMode != 0) {
        if (read < total) {
            return DM_ERR_GREY;
        }
        info->sizeIndex = sizeIndex;
        return total;
    }
    if (read < total) {
        return DM_ERR_SHORT;
    }
    // The raw copy has to be taken before the correction, which changes cw in place. The corrected
    // copy follows it directly, so copyArea needs room for twice the total.
    if (io->copyArea != nullptr) {
        memcpy(io->copyArea, cw, static_cast<size_t>(total));
    }
    io->correction.correctedErrors = 0;
    // Set before the call so that a failed correction also counts as having run.
    io->correctionRan = 1;
    int r = correctDataMatrixCodewords(ctx, cw, dataPerBlock, eccPerBlock, blocks, sizeIndex,
                                       &io->correction);
    if (r < 0) {
        return DM_ERR_ECC;
    }
    if (io->copyArea != nullptr) {
        memcpy(io->copyArea + total, cw, static_cast<size_t>(total));
    }
    // A local length keeps io->dataLength at 0 when decoding fails, although the decoder reports
    // the bytes written even then.
    int length = 0;
    // Just the leading data codewords are passed on; the correction codewords behind them are not
    // text.
    int res = dmDecodeDataCodewords(cw, sz.dataCodewords, info, io->transmitOptions, io->data,
                                    io->dataCapacity, &length, &io->structuredAppend);
    if (res < 0) {
        return res;
    }
    io->dataLength = length;
    return res;
}
