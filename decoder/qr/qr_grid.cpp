// QR Code and Micro QR grid decoding: format information, data masks, and
// the attempts that lead to codeword extraction and data decoding.
#include "qr/qr_grid.h"

#include <string.h>

#include "frame/context.h"
#include "frame/reedsolomon.h"
#include "qr/qr_bitstream.h"
#include "qr/qr_link.h"
#include "qr/qr_tables.h"
#include "qr/qr_verify.h"

// Flips only the low bit of each module, so a second call with the same pattern restores the
// matrix. The format and other non-data modules are flipped as well, so the format must be read
// before the mask is applied. Here i is the row and j the column; with pattern 4, module (2, 3)
// gives 1 + 1 = 2, which is even, so it is inverted.
void applyQrDataMask(uint8_t *modules, int n, int pattern) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            bool invert;
            switch (pattern & 7) {
            case 0:
                invert = (i + j) % 2 == 0;
                break;
            case 1:
                invert = i % 2 == 0;
                break;
            case 2:
                invert = j % 3 == 0;
                break;
            case 3:
                invert = (i + j) % 3 == 0;
                break;
            case 4:
                invert = (i / 2 + j / 3) % 2 == 0;
                break;
            case 5:
                invert = (i * j) % 2 + (i * j) % 3 == 0;
                break;
            case 6:
                invert = ((i * j) % 2 + (i * j) % 3) % 2 == 0;
                break;
            default:
                invert = ((i + j) % 2 + (i * j) % 3) % 2 == 0;
                break;
            }
            if (invert)
                modules[i * n + j] ^= 1;
        }
}

void qrReadFormatCopies(const uint8_t *m, int n, uint16_t *copy1, uint16_t *copy2) {
    // Index 6 is left out of both lists because row 6 and column 6 carry the timing pattern. The
    // shared module (8, 8) is read once, as the last of the row's eight bits, which leaves seven
    // for the column.
    static constexpr uint8_t rowCols[8] = {0, 1, 2, 3, 4, 5, 7, 8};
    static constexpr uint8_t colRows[7] = {7, 5, 4, 3, 2, 1, 0};
    uint32_t a = 0;
    for (int c : rowCols)
        a = (a << 1) | (m[8 * n + c] & 1u);
    for (int r : colRows)
        a = (a << 1) | (m[r * n + 8] & 1u);
    uint32_t b = 0;
    // The second copy is split: seven modules up column 8 from the bottom edge, then eight along
    // row 8 to the right edge. For n = 21 these are rows 20 down to 14, then columns 13 to 20.
    for (int r = n - 1; r >= n - 7; r--)
        b = (b << 1) | (m[r * n + 8] & 1u);
    for (int c = n - 8; c <= n - 1; c++)
        b = (b << 1) | (m[8 * n + c] & 1u);
    *copy1 = static_cast<uint16_t>(a);
    *copy2 = static_cast<uint16_t>(b);
}

uint16_t qrReadMicroFormat(const uint8_t *m, int n) {
    uint32_t a = 0;
    for (int c = 1; c <= 8; c++)
        a = (a << 1) | (m[8 * n + c] & 1u);
    for (int r = 7; r >= 1; r--)
        a = (a << 1) | (m[r * n + 8] & 1u);
    return static_cast<uint16_t>(a);
}

namespace {

// Reading positions (0 = first bit read) of the bits of `read` that differ
// from `word`: up to four, -1 for unused entries, -99 first at four or more.
void recordFormatPositions(int32_t *out, uint16_t read, uint16_t word) {
    for (int i = 0; i < 4; i++)
        out[i] = -1;
    // The words hold 15 bits, so bit 15 is masked off. Bit 14 was read first, hence position = 14
    // - bit: a difference of 0x4008 (bits 14 and 3) gives 0, 11, -1, -1.
    const uint32_t diff = static_cast<uint32_t>(read ^ word) & 0x7FFF;
    if (qrPopCount(diff) >= 4) {
        out[0] = -99;
        return;
    }
    int k = 0;
    for (int bit = 14; bit >= 0; bit--)
        if (diff & (1u << bit))
            out[k++] = 14 - bit;
}

// A decoded stream counts as a read unless it stopped at a misplaced
// structured-append header or an unassigned mode.
bool streamAccepted(int r) {
    return r >= 0 && r != QR_STREAM_LATE_APPEND && r != QR_STREAM_UNASSIGNED;
}

} // namespace

// Tries Model 2, then Model 1, each with one or both format copies, until a data stream is
// accepted. Each attempt changes the module matrix in place, and nothing restores it on return,
// whether the decode succeeded or not.
int qdcdgt00(DecoderContext *ctx, int version, int centreHint) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int n = 4 * version + 17;
    if (version < 1 || version > 40 || mm.rows != n || mm.columns != n)
        return QR_GRID_NO_FORMAT;
    QrVerifyLink &vl = ctx->qr.verify;
    uint8_t *m = mm.modules;
    const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
    static_assert(sizeof(mm.second) >= 2 * sizeof(mm.modules),
                  "the second buffer holds the caller's copy and the backup");
    // The first n * n bytes of the second buffer belong to the caller and must stay untouched, so
    // the backup starts right after them, at offset 441 for version 1.
    uint8_t *backup = mm.second + cells;

    uint16_t read[2];
    qrReadFormatCopies(m, n, &read[0], &read[1]);
    bool backedUp = false;
    bool dirty = false; // the matrix was masked and marked by an attempt
    // Overwritten by each failed attempt or unmatched model, so the value returned describes the
    // last one tried, not the one that got furthest.
    int result = QR_GRID_NO_FORMAT;

    for (int model = 2; model >= 1; model--) {
        const uint16_t *table = model == 2 ? qrFormatWordsModel2 : qrFormatWordsModel1;
        const uint16_t modelMask = model == 2 ? 0x5412 : 0x2825;
        int dist[2];
        int index[2];
        for (int k = 0; k < 2; k++)
            index[k] = qrMatchFormat(table, read[k], &dist[k]);
        if (vl.redecode)
            for (int k = 0; k < 2; k++)
                recordFormatPositions(vl.formatPositions[k], read[k], table[index[k]]);

        int plan[2];
        int planned = 0;
        // An exact copy is tried alone. Otherwise each copy within three wrong bits is tried,
        // three being what the 15-bit format code can correct. Copy 0 goes first even when copy 1
        // is closer: distances 2 and 1 give the plan 0, 1, while 2 and 0 give just 1.
        if (dist[0] == 0) {
            plan[planned++] = 0;
        } else if (dist[1] == 0) {
            plan[planned++] = 1;
        } else if (dist[0] <= 3) {
            plan[planned++] = 0;
            if (dist[1] <= 3)
                plan[planned++] = 1;
        } else if (dist[1] <= 3) {
            plan[planned++] = 1;
        } else {
            result = QR_GRID_NO_FORMAT;
            continue;
        }
        // The backup must be taken before the first mask. Model 2 needs it for any attempt because
        // Model 1 may follow; Model 1 needs it only for two attempts of its own. If Model 2
        // planned nothing, the matrix is still unmasked here.
        if (!backedUp && (model == 2 || planned == 2)) {
            memcpy(backup, m, cells);
            backedUp = true;
        }

        for (int a = 0; a < planned; a++) {
            const int copy = plan[a];
            // Removing the model's mask and dropping the ten check bits leaves five data bits, two
            // for the level and three for the mask pattern. For Model 2, 0x77C4 ^ 0x5412 = 0x23D6,
            // and shifted right by 10 that is 8: level indicator 1, pattern 0.
            const uint32_t data = static_cast<uint32_t>(table[index[copy]] ^ modelMask) >> 10;
            const int level = qrLevelFromIndicator(static_cast<int>(data >> 3));
            const int mask = static_cast<int>(data & 7);
            if (dirty && backedUp)
                memcpy(m, backup, cells);
            applyQrDataMask(m, n, mask);
            dirty = true;
            int dataCodewords = 0;
            int r;
            if (model == 2) {
                if (vl.redecode)
                    vl.level = level;
                r = qmdlet00(ctx, &dataCodewords, version, level, centreHint);
            } else if (version <= 14 && qrLinkModel1Enabled(ctx)) {
                r = qmdlet01(ctx, &dataCodewords, version, level);
            } else {
                result = QR_GRID_MODEL1_NA;
                continue;
            }
            // The stop value 999 is positive, so it has to be tested before the sign. A time-out
            // also ends the search here, even when the codewords were corrected.
            if (r == QR_GRID_STOP || qrLinkTimeUp(ctx))
                return QR_GRID_STOP;
            if (r < 0) {
                result = QR_GRID_CODEWORDS;
                continue;
            }
            if (vl.redecode) {
                // The accepted word is the copy used with its wrong bits put
                // right; record the other copy against it.
                uint16_t accepted = read[copy];
                // Turns reading positions back into bits, the inverse of recordFormatPositions;
                // the range test skips the -1 entries. The other copy was first compared with its
                // own best match, which may be a different word, so its entries are written again.
                for (int i = 0; i < 4; i++) {
                    const int32_t at = vl.formatPositions[copy][i];
                    if (at >= 0 && at <= 14)
                        accepted = static_cast<uint16_t>(accepted ^ (1u << (14 - at)));
                }
                recordFormatPositions(vl.formatPositions[1 - copy], read[1 - copy], accepted);
            }
            const int s = decodeQrBitStream(ctx, model == 2 ? QR_KIND_MODEL2 : QR_KIND_MODEL1,
                                            version, dataCodewords);
            if (streamAccepted(s))
                return QR_GRID_OK;
            // Here the stream ended with a non-negative result that streamAccepted refuses. The
            // text is cleared so that the next attempt does not build on it.
            if (s >= 0)
                qrLinkClearText(ctx);
            result = QR_GRID_DATA;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Micro QR

namespace {

// Micro QR mask number to data-mask pattern.
constexpr uint8_t kMicroMask[4] = {1, 4, 6, 7};

// Walks the Micro QR data modules in reading order; visit(r, c) for each of
// `count` modules. Returns false when the walk would leave the matrix.
template <typename F> bool walkMicro(int n, int count, F &&visit) {
    int r = n - 1;
    int c = n - 1;
    bool up = true;
    for (int i = 0; i < count; i++) {
        // The check comes before the visit, so no module outside the matrix is passed on, but
        // earlier modules have already been visited when false is returned. The step after the
        // last module is not checked and may end outside.
        if (r < 1 || r >= n || c < 1 || c >= n)
            return false;
        visit(r, c);
        // Modules are taken in column pairs from the right. As n is odd, the even column is the
        // right one of its pair and is read first; from the odd column the walk changes row and
        // returns to the even one.
        if (c % 2 == 0) {
            c--;
        } else if (up) {
            // Row 0 holds the timing pattern, so an upward pair ends at row 1. If the next pair
            // starts at column 8, its rows 1 to 8 hold format modules and the walk drops to row 9:
            // for n = 11 it goes from (1, 9) to (9, 8).
            if (r == 1) {
                c--;
                up = false;
                if (c == 8)
                    r = 9;
            } else if (r == 9 && c < 8) {
                // Left of column 8 the finder and the format row fill everything above row 9, so
                // upward pairs turn there.
                c--;
                up = false;
            } else {
                r--;
                c++;
            }
        } else {
            if (r == n - 1) {
                c--;
                up = true;
            } else {
                r++;
                c++;
            }
        }
    }
    return true;
}

int microModuleCount(const QrMicroRow &row) {
    // 255 marks a row without a half codeword. A total of 5 with one gives 8 * 5 - 4 = 36 modules,
    // which is all the data area of an 11 x 11 symbol.
    return 8 * row.total - (row.halfCodeword != 255 ? 4 : 0);
}

} // namespace

int qrMicroPlacement(int symbolNumber, uint16_t *positions, int capacity) {
    if (symbolNumber < 0 || symbolNumber > 7)
        return 0;
    const QrMicroRow &row = qrMicroSymbols[symbolNumber];
    int count = microModuleCount(row);
    // A small capacity shortens the list to its first positions; the return value is then the
    // shortened count, not the symbol's.
    if (count > capacity)
        count = capacity;
    const int n = row.side;
    int k = 0;
    if (!walkMicro(n, count,
                   [&](int r, int c) { positions[k++] = static_cast<uint16_t>(r * n + c); }))
        return 0;
    return k;
}

// Expects the matrix to be unmasked already. Reads the codewords with walkMicro, corrects them in
// place in the codeword buffer and fills the error figures.
int qrcdem00(DecoderContext *ctx, int *dataCodewords, int symbolNumber) {
    *dataCodewords = 0;
    if (symbolNumber < 0 || symbolNumber > 7)
        return -1;
    const QrMicroRow &row = qrMicroSymbols[symbolNumber];
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int n = row.side;
    // The symbol number must fit the sampled size, or the walk leaves the matrix.
    if (mm.rows != n || mm.columns != n)
        return -1;
    QrState &qs = ctx->qr;
    QrVerifyLink &vl = qs.verify;
    uint8_t *area = qrLinkCaptureArea(ctx, row.total);
    const int ecc = row.ecc;
    QrEcFigures &fig = qs.figures;
    const QrFiguresPublisher publish{ctx};
    fig.totalCodewords = row.total;
    fig.blocks = 1;
    fig.longBlocks = 0;
    fig.dataPerBlock = row.total - ecc;
    fig.eccPerBlock = ecc;
    fig.unusedEcc = 0;
    fig.errors = 0;
    fig.erasures = 0;
    // Cleared up front, so a failed or uncaptured read does not leave the copy of an earlier
    // symbol in place.
    qs.copyArea = nullptr;
    qs.copyCount = 0;

    uint8_t *buf = qs.codewords;
    const uint8_t *m = mm.modules;
    int index = 0;
    int bits = 0;
    uint32_t value = 0;
    uint8_t grades[8];
    const bool ok = walkMicro(n, microModuleCount(row), [&](int r, int c) {
        const int width = index == row.halfCodeword ? 4 : 8;
        if (vl.grading)
            grades[bits] = vrfdtm00(ctx, vl.greyGrid != nullptr ? vl.greyGrid[r * n + c] : 0);
        else
            value = (value << 1) | (m[r * n + c] & 1u);
        if (++bits == width) {
            // A half codeword goes into the high four bits with zeros below: the modules 1011
            // become 0xB0. When grading, the byte comes from the modules' grades instead of their
            // bits.
            int at = 0;
            buf[index] = vl.grading ? vrfmna00(&at, grades, width)
                                    : static_cast<uint8_t>(value << (8 - width));
            index++;
            bits = 0;
            value = 0;
        }
    });
    if (!ok)
        return -1;
    // Grading ends before error correction: the buffer keeps the uncorrected bytes and the data
    // codeword count stays 0.
    if (vl.grading)
        return 0;
    if (qrLinkTimeUp(ctx))
        return QR_GRID_STOP;
    const int capture = qrLinkCodewordCapture(ctx);
    if (capture)
        memcpy(area, buf, row.total);
    ctx->result.auxWord1 = 0;
    int32_t d = recace00(ctx, buf, row.total, ecc, nullptr, 0, 1, RS_FIELD_QR);
    if (d == RS_ERR_ZERO_DATA)
        d = 0;
    // The protection figure is held back from the correction capacity to limit miscorrection. With
    // 8 check codewords and a protection of 2, three errors pass (6 <= 6) and four are refused.
    if (d < 0 || 2 * d > ecc - row.protection)
        return -1;
    if (capture) {
        // The capture area holds the codewords as read, followed by the corrected ones; copyArea
        // points to the start of both and copyCount is the length of one.
        memcpy(area + row.total, buf, row.total);
        qs.copyArea = area;
        qs.copyCount = row.total;
    }
    // Percentage of the usable capacity left: with ecc - protection = 6, one error gives 100 - 33
    // = 67 and three give 0. A difference of zero is not divided by, since the test above then
    // lets only d = 0 through.
    fig.unusedEcc = d == 0 ? 100 : 100 - (200 * d) / (ecc - row.protection);
    fig.errors = d;
    fig.erasures = 0;
    *dataCodewords = row.total - ecc;
    return 0;
}

int qdcdgm00(DecoderContext *ctx) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int n = mm.rows;
    if (n != mm.columns || n < 11 || n > 17 || (n & 1) == 0)
        return -1;
    QrVerifyLink &vl = ctx->qr.verify;
    const uint16_t read = qrReadMicroFormat(mm.modules, n);
    int d = 0;
    const int index = qrMatchFormat(qrFormatWordsMicro, read, &d);
    // The five data bits are split differently from the QR Code format: three for the symbol
    // number, two for the mask. An exact 0x4445 gives symbol 0 and mask 0, which kMicroMask turns
    // into pattern 1.
    const uint32_t data = static_cast<uint32_t>(qrFormatWordsMicro[index] ^ 0x4445) >> 10;
    const int symbol = static_cast<int>(data >> 2);
    const int mask = static_cast<int>(data & 3);
    if (vl.redecode) {
        if (d >= 4)
            return -1;
        recordFormatPositions(vl.formatPositions[0], read, qrFormatWordsMicro[index]);
        vl.symbolNumber = symbol;
        vl.protection = 0;
    }
    if (d > 3)
        return -1;
    // The symbol number names the size; a format of another size is no read.
    if (qrMicroSymbols[symbol].side != n)
        return -1;
    applyQrDataMask(mm.modules, n, kMicroMask[mask]);
    int dataCodewords = 0;
    const int r = qrcdem00(ctx, &dataCodewords, symbol);
    if (r == QR_GRID_STOP || qrLinkTimeUp(ctx))
        return QR_GRID_STOP;
    if (r < 0)
        return -1;
    // Any non-negative stream result counts as a read here; streamAccepted is applied only on the
    // QR Code path.
    if (decodeQrBitStream(ctx, QR_KIND_MICRO, symbol, dataCodewords) < 0)
        return -2;
    return 0;
}
