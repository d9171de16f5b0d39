// Data Matrix ECC 200: size table, codeword placement, error correction and
// data decoding of a sampled module grid.
#pragma once

#include <stdint.h>

#include "datamatrix/dm_types.h"

struct DecoderContext;

enum {
    DM_FLAG_FNC1_FIRST = 1,
    DM_FLAG_FNC1_SECOND = 2,
    DM_FLAG_STRUCTAPP = 4,
    DM_FLAG_READER_PROG = 8,
    DM_FLAG_ECI = 0x10
};

// Failure codes of dcddgd02 beyond those of the grid and the correction.
enum {
    DM_ERR_GREY = -1,
    DM_ERR_SHORT = -2,
    DM_ERR_ECC = -3,
    DM_ERR_ODD = -4,
    DM_ERR_SIZE = -5,
    DM_ERR_ASCII = -6,
    DM_ERR_SHIFT1 = -7,
    DM_ERR_SHIFT2 = -8,
    DM_ERR_SHIFT3 = -9,
    DM_ERR_C40 = -10,
    DM_ERR_X12 = -11,
    DM_ERR_SA_INDICATOR = -12, // structured-append indicator out of range
    DM_ERR_SA_POS = -13,
    DM_ERR_MACRO_POS = -14,
    DM_ERR_PROG_POS = -15,
    DM_ERR_TRUNCATED = -16, // a header runs past the data codewords
    DM_ERR_ECI = -17,
    DM_ERR_OVERFLOW = -18 // output buffer too small
};

// One row of the size table: region size (width for rectangles), regions per
// side (side by side for rectangles), data codewords, error-correction
// codewords, interleaved blocks, correctable errors, correctable erasures.
struct DmSizeRow {
    int16_t regionSize;
    int16_t regions;
    int16_t dataCodewords;
    int16_t eccCodewords;
    int16_t blocks;
    int16_t errors;
    int16_t erasures;
};

constexpr int DM_SIZE_COUNT = 43;
constexpr int DM_INDEX_144_BLOCKS = 24;
constexpr int DM_MAX_CODEWORDS = 2178; // 144 x 144: 1558 + 620
extern const DmSizeRow dataMatrixSizeTable[DM_SIZE_COUNT];

// Size index from the grid's dimensions; -5 unknown even size, -4 odd size
// (15 x 15 answers 2, with *variant15 set).
int dmSizeIndex(int rows, int columns, int *variant15);
// Rows and columns of the symbol of a size index (0, 0 for index 24).
void dmSymbolDimensions(int sizeIndex, int *rows, int *columns);

// Placement record of one read.
struct DmPlacement {
    const uint8_t *matrix;
    int ncol;
    int nrow;
    int ncolMod8; // (ncol + 4) mod 8
    int nrowMod8; // (nrow + 4) mod 8
    int greyMode;
    int threshold;
    int contrast;
    int darkest;
    int lightest;
};

int readDataMatrixCodewords(uint8_t *codewords, const uint8_t *matrix, int sizeIndex, int ncol,
                            int nrow, const DataMatrixDecodeInfo *info);
int readUtahCodeword(const DmPlacement *pl, int row, int col);
int readUtahModulation(const DmPlacement *pl, int row, int col);
int readCorner3Modulation(const DmPlacement *pl);
int readCorner4Modulation(const DmPlacement *pl);

// Result figures of one correction.
struct DmCorrection {
    int32_t decodeMargin;
    int32_t correctedErrors;
    int32_t correctedErasures;
};

int correctDataMatrixCodewords(DecoderContext *ctx, uint8_t *codewords, int dataPerBlock,
                               int eccPerBlock, int blocks, int sizeIndex, DmCorrection *out);
int correctInterleavedBlocks(DecoderContext *ctx, uint8_t *codewords, DmCorrection *out,
                             int codewordsPerBlock, int eccPerBlock, int blocks);

// Data codewords to text. Returns the encodation number (> 0) or a negative
// failure code; *outLength receives the bytes written (also on failure).
// saWord receives the structured-append word when a header was decoded.
int dmDecodeDataCodewords(const uint8_t *codewords, int dataCodewords, DataMatrixDecodeInfo *info,
                          uint32_t transmitOptions, uint8_t *out, int capacity, int *outLength,
                          uint32_t *saWord);

// What the grid decoder reads and writes besides the module grid: the
// context-independent core of dcddgd02.
struct DmGridIo {
    uint8_t *codewords;       // work buffer, at least DM_MAX_CODEWORDS bytes
    uint8_t *copyArea;        // raw then corrected codewords, or null for no copy
    uint32_t transmitOptions; // bit 0x10000: write ECI designators
    uint8_t *data;            // decoded text
    int dataCapacity;
    // outputs
    int dataLength;            // 0 unless the data decoded
    int totalCodewords;        // data + error correction
    int32_t blockFigures[4];   // common-length blocks, longer blocks, data and ecc per block
    DmCorrection correction;   // margin, errors, erasures
    int correctionRan;         // 1 once the correction was run
    uint32_t structuredAppend; // written when a structured-append header was decoded
};

int dmDecodeGrid(DecoderContext *ctx, uint8_t *modules, int rows, int columns,
                 DataMatrixDecodeInfo *info, DmGridIo *io);

int dcddgd02(DecoderContext *ctx, DataMatrixDecodeInfo *info);
