// QR Code, QR Model 1 and Micro QR grid decoding: format information, data
// masks, codeword extraction with error correction, then the data stream.
#pragma once

#include <stdint.h>

struct DecoderContext;

// Results of the grid decoders.
enum {
    QR_GRID_OK = 0,
    QR_GRID_NO_FORMAT = -1,
    QR_GRID_MODEL1_NA = -2,
    QR_GRID_CODEWORDS = -3,
    QR_GRID_DATA = -4,
    QR_GRID_STOP = 999
};

// XORs mask pattern 0-7 over the n x n square in place.
void applyQrDataMask(uint8_t *modules, int n, int pattern);

// Reads the two format copies of an n x n QR Code matrix (15 bits each, first
// bit read most significant).
void qrReadFormatCopies(const uint8_t *modules, int n, uint16_t *copy1, uint16_t *copy2);
// Reads the Micro QR format (15 bits).
uint16_t qrReadMicroFormat(const uint8_t *modules, int n);

// Decodes the QR Code (Model 2, else Model 1) in the module matrix.
// centreHint 1 allows the centre-erasure retry of versions 1-8.
int qdcdgt00(DecoderContext *ctx, int version, int centreHint);
// Decodes the Micro QR symbol in the module matrix: 0, -1 format or
// codewords, -2 data, 999 stop.
int qdcdgm00(DecoderContext *ctx);

// Codeword extraction and correction of an unmasked Model 2 symbol: 0 with
// the data codewords at the start of the codeword buffer, -(b + 1) block b
// failed, 999 stop.
int qmdlet00(DecoderContext *ctx, int *dataCodewords, int version, int level, int centreHint);
// The same for Model 1 (versions 1-14).
int qmdlet01(DecoderContext *ctx, int *dataCodewords, int version, int level);
// The same for Model 1 (versions 1-14) in the order the codewords are read
// (block 0's data, block 1's data, ..., then the check codewords block by
// block); widths[i] gets the module count of codeword i. 0 when the walk fails.
int qrModel1Placement(int version, int level, uint16_t *positions, int capacity, uint8_t *widths);
// The same for Micro QR symbol number 0-7: 0, -1 not correctable, 999 stop.
int qrcdem00(DecoderContext *ctx, int *dataCodewords, int symbolNumber);

// Module positions of the Model 2 data codewords in reading order, as
// row * n + column, 8 per codeword; returns the number of modules (for tests
// and tools that place codewords).
int qrModel2Placement(int version, uint16_t *positions, int capacity);
// The same for Model 1 (versions 1-14) in the order the codewords are read
// (block 0's data, block 1's data, ..., then the check codewords block by
// block); widths[i] gets the module count of codeword i. 0 when the walk fails.
int qrModel1Placement(int version, int level, uint16_t *positions, int capacity, uint8_t *widths);
// The same for Micro QR symbol number 0-7 (the 4-bit codeword has 4
// modules); returns the number of modules.
int qrMicroPlacement(int symbolNumber, uint16_t *positions, int capacity);
