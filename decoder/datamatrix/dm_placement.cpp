// Data Matrix codeword placement (reading order of the mapping matrix) and
// the Reed-Solomon correction of the read codewords.
#include "datamatrix/dm_decode.h"

#include "frame/context.h"
#include "frame/reedsolomon.h"
#include "verify/grade2d.h"

namespace {

// Wraps a module position of a shape into the mapping matrix. The last wrap
// keeps the sweeps of the 26-row extension sizes inside the matrix.
void dmWrap(const DmPlacement *pl, int *row, int *col) {
    int r = *row;
    int c = *col;
    if (r < 0) {
        r += pl->nrow;
        c += 4 - pl->nrowMod8;
    }
    if (c < 0) {
        c += pl->ncol;
        r += 4 - pl->ncolMod8;
    }
    if (r >= pl->nrow) {
        r -= pl->nrow;
    }
    *row = r;
    *col = c;
}

// Grading value of one module in the grey modes; -1 when the grading figures
// leave no room for a division.
int dmModuleModulation(const DmPlacement *pl, int grey) {
    // The verifier's own codeword percentage, saturated at 255.
    GradeLevels levels{};
    levels.threshold = pl->threshold;
    if (pl->greyMode == 1) {
        if (pl->contrast <= 0) {
            return -1;
        }
        levels.standard = GRADE_STANDARD_ISO;
        levels.rmax = pl->contrast;
        return codewordModulePercent(&levels, grey);
    }
    if (pl->threshold - pl->darkest <= 0 || pl->lightest - pl->threshold <= 0) {
        return -1;
    }
    levels.standard = GRADE_STANDARD_DPM;
    levels.darkMean = pl->darkest;
    levels.lightMean = pl->lightest;
    return codewordModulePercent(&levels, grey);
}

// Reads the eight modules of a shape, bit 7 first. Decoding mode: the byte of
// bits. Grey modes: the smallest modulation of the eight (starting from 255),
// or -1 when a module cannot be graded.
int dmReadShape(const DmPlacement *pl, const int (*pos)[2]) {
    int value = 0;
    int worst = 255;
    for (int k = 0; k < 8; ++k) {
        int r = pos[k][0];
        int c = pos[k][1];
        dmWrap(pl, &r, &c);
        if (r < 0 || c < 0 || r >= pl->nrow || c >= pl->ncol) {
            // Only reachable for a matrix no supported size has.
            return -1;
        }
        uint8_t b = pl->matrix[r * pl->ncol + c];
        if (pl->greyMode == 0) {
            value = (value << 1) | (b != 0 ? 1 : 0);
        } else {
            int m = dmModuleModulation(pl, b);
            if (m < 0) {
                return -1;
            }
            if (m < worst) {
                worst = m;
            }
        }
    }
    return pl->greyMode == 0 ? value : worst;
}

void dmUtahPositions(int row, int col, int (*pos)[2]) {
    const int dr[8] = {-2, -2, -1, -1, -1, 0, 0, 0};
    const int dc[8] = {-2, -1, -2, -1, 0, -2, -1, 0};
    for (int k = 0; k < 8; ++k) {
        pos[k][0] = row + dr[k];
        pos[k][1] = col + dc[k];
    }
}

int dmCorner(const DmPlacement *pl, int which) {
    const int nr = pl->nrow;
    const int nc = pl->ncol;
    int pos[8][2];
    switch (which) {
    case 1: {
        const int p[8][2] = {{nr - 1, 0}, {nr - 1, 1}, {nr - 1, 2}, {0, nc - 2},
                             {0, nc - 1}, {1, nc - 1}, {2, nc - 1}, {3, nc - 1}};
        for (int k = 0; k < 8; ++k) {
            pos[k][0] = p[k][0];
            pos[k][1] = p[k][1];
        }
        break;
    }
    case 2: {
        const int p[8][2] = {{nr - 3, 0}, {nr - 2, 0}, {nr - 1, 0}, {0, nc - 4},
                             {0, nc - 3}, {0, nc - 2}, {0, nc - 1}, {1, nc - 1}};
        for (int k = 0; k < 8; ++k) {
            pos[k][0] = p[k][0];
            pos[k][1] = p[k][1];
        }
        break;
    }
    case 3: {
        const int p[8][2] = {{nr - 3, 0}, {nr - 2, 0}, {nr - 1, 0}, {0, nc - 2},
                             {0, nc - 1}, {1, nc - 1}, {2, nc - 1}, {3, nc - 1}};
        for (int k = 0; k < 8; ++k) {
            pos[k][0] = p[k][0];
            pos[k][1] = p[k][1];
        }
        break;
    }
    default: {
        const int p[8][2] = {{nr - 1, 0}, {nr - 1, nc - 1}, {0, nc - 3}, {0, nc - 2},
                             {0, nc - 1}, {1, nc - 3},      {1, nc - 2}, {1, nc - 1}};
        for (int k = 0; k < 8; ++k) {
            pos[k][0] = p[k][0];
            pos[k][1] = p[k][1];
        }
        break;
    }
    }
    return dmReadShape(pl, pos);
}

} // namespace

int readUtahCodeword(const DmPlacement *pl, int row, int col) {
    int pos[8][2];
    dmUtahPositions(row, col, pos);
    return dmReadShape(pl, pos);
}

int readUtahModulation(const DmPlacement *pl, int row, int col) {
    return readUtahCodeword(pl, row, col);
}

int readCorner3Modulation(const DmPlacement *pl) {
    return dmCorner(pl, 3);
}

int readCorner4Modulation(const DmPlacement *pl) {
    return dmCorner(pl, 4);
}

int readDataMatrixCodewords(uint8_t *codewords, const uint8_t *matrix, int sizeIndex, int ncol,
                            int nrow, const DataMatrixDecodeInfo *info) {
    if (sizeIndex < 0 || sizeIndex >= DM_SIZE_COUNT || sizeIndex == DM_INDEX_144_BLOCKS ||
        ncol < 4 || nrow < 4) {
        return 0;
    }
    const DmSizeRow &sz = dataMatrixSizeTable[sizeIndex];
    const int total = sz.dataCodewords + sz.eccCodewords;

    DmPlacement pl;
    pl.matrix = matrix;
    pl.ncol = ncol;
    pl.nrow = nrow;
    pl.ncolMod8 = (ncol + 4) % 8;
    pl.nrowMod8 = (nrow + 4) % 8;
    pl.greyMode = info != nullptr ? info->greyMode : 0;
    pl.threshold = info != nullptr ? info->threshold : 0;
    pl.contrast = info != nullptr ? info->contrast : 0;
    pl.darkest = info != nullptr ? info->darkest : 0;
    pl.lightest = info != nullptr ? info->lightest : 0;

    // Anchors that an earlier shape already covers, known per size: after
    // corner pattern 2 or 3 the first anchor of the next up-right sweep; in
    // square matrices the anchor at row 0, column nrow - 2; in a few
    // rectangles the anchor at row 1, column ncol - 1 of a down-left sweep.
    const bool square = ncol == nrow;
    const bool skipDownLeft = sizeIndex == 25 || sizeIndex == 29 || sizeIndex == 36 ||
                              sizeIndex == 32 || sizeIndex == 34 || sizeIndex == 38;

    // A Utah shape wholly inside the matrix needs no wrapping: its eight
    // modules are read in place (the decoding mode's bits).
    auto utah = [&](int row, int col) -> int {
        if (pl.greyMode != 0 || row < 2 || col < 2 || row >= nrow || col >= ncol)
            return readUtahCodeword(&pl, row, col);
        const uint8_t *a = matrix + (row - 2) * ncol + (col - 2);
        const uint8_t *b = a + ncol;
        const uint8_t *c = b + ncol;
        return (a[0] != 0) << 7 | (a[1] != 0) << 6 | (b[0] != 0) << 5 | (b[1] != 0) << 4 |
               (b[2] != 0) << 3 | (c[0] != 0) << 2 | (c[1] != 0) << 1 | (c[2] != 0);
    };
    int count = 0;
    int row = 4;
    int col = 0;
    auto put = [&](int value) -> bool {
        if (value < 0) {
            return false;
        }
        codewords[count++] = static_cast<uint8_t>(value);
        return count < total;
    };
    bool going = true;
    while (going) {
        bool afterCorner23 = false;
        if (row == nrow && col == 0) {
            going = put(dmCorner(&pl, 1));
        } else if (row == nrow - 2 && col == 0 && ncol % 4 != 0) {
            going = put(dmCorner(&pl, 2));
            afterCorner23 = true;
        } else if (row == nrow - 2 && col == 0 && ncol % 8 == 4) {
            going = put(dmCorner(&pl, 3));
            afterCorner23 = true;
        } else if (row == nrow + 4 && col == 2 && ncol % 8 == 0) {
            going = put(dmCorner(&pl, 4));
        }
        if (!going) {
            break;
        }
        // Up and right.
        bool first = true;
        do {
            if (row < nrow && col >= 0) {
                bool skip = (first && afterCorner23 && row == nrow - 2 && col == 0) ||
                            (square && row == 0 && col == nrow - 2);
                if (!skip) {
                    going = put(utah(row, col));
                    if (!going) {
                        break;
                    }
                }
            }
            first = false;
            row -= 2;
            col += 2;
        } while (row >= 0 && col < ncol);
        if (!going) {
            break;
        }
        row += 1;
        col += 3;
        // Down and left.
        do {
            if (row >= 0 && col < ncol) {
                bool skip = skipDownLeft && row == 1 && col == ncol - 1;
                if (!skip) {
                    going = put(utah(row, col));
                    if (!going) {
                        break;
                    }
                }
            }
            row += 2;
            col -= 2;
        } while (row < nrow && col >= 0);
        if (!going) {
            break;
        }
        row += 3;
        col += 1;
        if (row >= nrow && col >= ncol) {
            break;
        }
    }
    return count;
}

namespace {

constexpr int kRsFieldDataMatrix = 5;

// Erasure candidates of a block: codewords whose eight modules are all light
// (0) or all dark (255), as array offsets from the block's first codeword.
int dmCollectErasures(const uint8_t *block, int n, int step, int ecc, int32_t *erasures) {
    int k = 0;
    for (int j = 0; j < n && k < ecc; ++j) {
        uint8_t v = block[j * step];
        if (v == 0 || v == 255) {
            erasures[k++] = j * step;
        }
    }
    return k;
}

// Erasure retry of one block; writes errors and erasures found, returns the
// error count, or a negative failure code. *margin receives the block margin.
int dmErasureRetry(DecoderContext *ctx, uint8_t *block, int n, int ecc, int step, int firstResult,
                   int *errorsOut, int *erasuresOut, int *margin) {
    int32_t erasures[256];
    int cap = ecc < 256 ? ecc : 256;
    int k = dmCollectErasures(block, n, step, cap, erasures);
    if (k == 0) {
        return firstResult;
    }
    int r2 = recace00(ctx, block, n, ecc, erasures, k, step, kRsFieldDataMatrix);
    if (r2 < k) {
        return r2 >= 0 ? -99 : r2;
    }
    int e = r2 - k;
    int p = k >= ecc / 2 ? 3 : 0;
    if (k + 2 * e > ecc - p) {
        return -1;
    }
    *margin = 100 - 100 * (k + 2 * e) / (ecc - p);
    *errorsOut = e;
    *erasuresOut = k;
    return e;
}

} // namespace

int correctInterleavedBlocks(DecoderContext *ctx, uint8_t *codewords, DmCorrection *out,
                             int codewordsPerBlock, int eccPerBlock, int blocks) {
    int errors = 0;
    int erasures = 0;
    int result = 0;
    for (int b = 0; b < blocks; ++b) {
        int nb = b < 8 ? codewordsPerBlock : codewordsPerBlock - 1;
        uint8_t *block = codewords + b;
        int margin = 100;
        int r = recace00(ctx, block, nb, eccPerBlock, nullptr, 0, blocks, kRsFieldDataMatrix);
        if (r > 0) {
            margin = 100 - 200 * r / eccPerBlock;
            errors += r;
        } else if (r < 0) {
            int e = 0;
            int k = 0;
            int r2 = dmErasureRetry(ctx, block, nb, eccPerBlock, blocks, r, &e, &k, &margin);
            if (r2 < 0) {
                result = r2;
                break;
            }
            errors += e;
            erasures += k;
        }
        if (margin < out->decodeMargin) {
            out->decodeMargin = margin;
        }
    }
    out->correctedErasures = erasures;
    out->correctedErrors = errors;
    return result < 0 ? result : errors + erasures;
}

int correctDataMatrixCodewords(DecoderContext *ctx, uint8_t *codewords, int dataPerBlock,
                               int eccPerBlock, int blocks, int sizeIndex, DmCorrection *out) {
    out->decodeMargin = 100;
    out->correctedErrors = 0;
    out->correctedErasures = 0;
    const int ecc = eccPerBlock;
    const int n = dataPerBlock + ecc;
    if (ecc <= 0 || blocks <= 0) {
        return -1;
    }
    if (blocks > 1) {
        int r = correctInterleavedBlocks(ctx, codewords, out, n, ecc, blocks);
        if (blocks == 10 && r < 0) {
            // 144 x 144: the second arrangement of the check codewords, each
            // run of ten moved two places toward its end.
            for (int j = 0; j < 62; ++j) {
                uint8_t *run = codewords + 1558 + 10 * j;
                uint8_t tmp[10];
                for (int k = 0; k < 10; ++k) {
                    tmp[(k + 2) % 10] = run[k];
                }
                for (int k = 0; k < 10; ++k) {
                    run[k] = tmp[k];
                }
            }
            out->decodeMargin = 100;
            r = correctInterleavedBlocks(ctx, codewords, out, n, ecc, blocks);
        }
        return r;
    }
    int r = recace00(ctx, codewords, n, ecc, nullptr, 0, 1, kRsFieldDataMatrix);
    if (r == 0) {
        return 0;
    }
    if (r > 0) {
        if ((sizeIndex == 0 && r > 2) || ((sizeIndex == 1 || sizeIndex == 25) && r > 3) ||
            (sizeIndex == 26 && r > 5)) {
            return -1;
        }
        int p = (sizeIndex == 0 || sizeIndex == 1 || sizeIndex == 25 || sizeIndex == 26) ? 1 : 0;
        out->decodeMargin = 100 - 200 * r / (ecc - p);
        out->correctedErrors = r;
        return r;
    }
    if (sizeIndex == 0 || sizeIndex == 1 || sizeIndex == 2 || sizeIndex == 25 || sizeIndex == 26) {
        return r;
    }
    int e = 0;
    int k = 0;
    int margin = 100;
    int r2 = dmErasureRetry(ctx, codewords, n, ecc, 1, r, &e, &k, &margin);
    if (r2 < 0) {
        return r2;
    }
    out->decodeMargin = margin;
    out->correctedErrors = e;
    out->correctedErasures = k;
    return e;
}
