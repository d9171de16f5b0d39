// Constant tables of the QR Code family: format words, block structures,
// alignment-pattern positions.
#pragma once

#include <stdint.h>

// Largest symbol: version 40, 177 x 177 modules, 3,706 codewords.
constexpr int QR_MAX_SIDE = 177;
constexpr int QR_MAX_CODEWORDS = 3706;

// Format words indexed by their five data bits (level indicator << 3 | mask).
extern const uint16_t qrFormatWordsModel2[32];
extern const uint16_t qrFormatWordsModel1[32];
// Micro QR format words indexed by symbol number * 4 + mask number.
extern const uint16_t qrFormatWordsMicro[32];

// Block structure of one version and level of QR Code Model 2.
struct QrBlockRow {
    uint8_t shortBlocks;
    uint8_t longBlocks;
    uint8_t shortCodewords; // codewords per short block
    uint8_t shortData;      // data codewords per short block (long blocks one more)
};
// [version - 1][level], level L 0, M 1, Q 2, H 3.
extern const QrBlockRow qrBlocksModel2[40][4];

// Model 1: all blocks of a symbol share one size.
struct QrModel1Row {
    uint8_t blocks;
    uint8_t codewords;
    uint8_t data;
};
extern const QrModel1Row qrBlocksModel1[14][4];

// Alignment-pattern centre coordinates of versions 2-40, zero-terminated.
extern const uint8_t qrAlignmentPositions[41][8];

// Micro QR symbols 0-7 (M1, M2-L, M2-M, M3-L, M3-M, M4-L, M4-M, M4-Q).
struct QrMicroRow {
    uint8_t side;
    uint8_t total;
    uint8_t ecc;
    uint8_t protection;   // codewords of the budget held back
    uint8_t halfCodeword; // index of the 4-bit data codeword, 255 none
};
extern const QrMicroRow qrMicroSymbols[8];

// Level from the 2-bit format indicator: 00 M, 01 L, 10 H, 11 Q.
constexpr int qrLevelFromIndicator(int indicator) {
    constexpr int8_t map[4] = {1, 0, 3, 2};
    return map[indicator & 3];
}

// Misdecode protection of Model 2 (redecode: the verifier's stricter count).
int qrProtectionModel2(int version, int level, int redecode);
int qrProtectionModel1(int version, int level);

// Number of set bits of a 15-bit word.
constexpr int qrPopCount(uint32_t v) {
    int n = 0;
    for (; v != 0; v &= v - 1)
        n++;
    return n;
}

// Index of the format word nearest to `bits` (lowest index on ties); its
// distance, capped at 4, goes to *distance.
int qrMatchFormat(const uint16_t *table, uint16_t bits, int *distance);
