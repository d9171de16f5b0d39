// QR Code codeword extraction and error correction (Model 2 and Model 1).
#include <string.h>

#include "frame/context.h"
#include "frame/reedsolomon.h"
#include "qr/qr_grid.h"
#include "qr/qr_link.h"
#include "qr/qr_tables.h"
#include "qr/qr_verify.h"

namespace {

// Turns a sampled QR matrix into corrected data codewords, for Model 2 and Model 1 symbols. Both
// decoders first overwrite function modules in the matrix itself with values from 100 up, and a
// walk then takes the low bit of the remaining modules in symbol order. The codewords land block
// by block in the context's codeword buffer, Reed-Solomon corrects the blocks in place, and the
// data parts are closed up at the front. Marking must therefore come before reading, and reading
// must finish before correction. Error figures and auxWord1 grow as blocks are accepted, so a
// retry has to reset them.
constexpr uint8_t kMark = 100; // function module (waypoint of the reading walk)

// Fills the rectangle with the mark, clipped to the square.
void markRect(uint8_t *m, int n, int r0, int c0, int rows, int cols, uint8_t value) {
    for (int r = r0; r < r0 + rows; r++)
        for (int c = c0; c < c0 + cols; c++)
            if (r >= 0 && r < n && c >= 0 && c < n)
                m[r * n + c] = value;
}

// Marks every function module of a Model 2 symbol. With `link` set the
// alignment-pattern centres are recorded for the verifier.
void markModel2(uint8_t *m, int n, int version, QrVerifyLink *link) {
    markRect(m, n, 0, 0, 9, 9, kMark);     // upper-left finder, separator, format
    markRect(m, n, 0, n - 8, 9, 8, kMark); // upper-right finder, format
    markRect(m, n, n - 8, 0, 8, 9, kMark); // lower-left finder, format, dark module
    markRect(m, n, 6, 0, 1, n, kMark);     // horizontal timing
    markRect(m, n, 0, 6, n, 1, kMark);     // vertical timing
    if (link != nullptr)
        link->alignmentCount = 0;
    // This table is indexed by the version itself, unlike the block tables, which use version - 1.
    // A zero ends each list of positions, and every pair of positions is a possible centre.
    const uint8_t *pos = qrAlignmentPositions[version];
    for (int i = 0; i < 8 && pos[i] != 0; i++)
        for (int j = 0; j < 8 && pos[j] != 0; j++) {
            const int r = pos[i];
            const int c = pos[j];
            // With positions 6, 22 and 38 on a side of 45, the pairs (6,6), (6,38) and (38,6) fall
            // on finders, so six of the nine centres are marked and recorded.
            if ((r < 9 && c < 9) || (r < 9 && c > n - 9) || (r > n - 9 && c < 9))
                continue; // under a finder
            markRect(m, n, r - 2, c - 2, 5, 5, kMark);
            if (link != nullptr && link->alignmentCount < 49) {
                link->alignmentCentres[link->alignmentCount][0] = static_cast<uint8_t>(r);
                link->alignmentCentres[link->alignmentCount][1] = static_cast<uint8_t>(c);
                link->alignmentCount++;
            }
        }
    // From version 7 on, two 6 by 3 blocks beside the upper-right and lower-left finders hold
    // version information. Left unmarked, they would be read as data and shift every later bit.
    if (version >= 7) {
        markRect(m, n, 0, n - 11, 6, 3, kMark);
        markRect(m, n, n - 11, 0, 3, 6, kMark);
    }
}

// Visits the data modules of a marked Model 2 matrix in reading order; stops
// after `limit` modules. Returns the number visited.
template <typename F> int walkModel2(const uint8_t *m, int n, int limit, F &&visit) {
    // Columns are taken in pairs from the right, alternately upwards and downwards, with the right
    // module of each pair first. The limit matters because a symbol can have a few spare modules
    // after its last whole codeword; callers pass eight times the codeword count so that these are
    // not visited.
    int count = 0;
    bool up = true;
    for (int right = n - 1; right >= 1 && count < limit; right -= 2) {
        // Column 6 is all timing pattern, so the pairing shifts by one there: after columns 8 and
        // 7 come 5 and 4, then 3 and 2, then 1 and 0. Without the shift the left pairs would be
        // split wrongly.
        if (right == 6)
            right = 5;
        for (int k = 0; k < n && count < limit; k++) {
            const int r = up ? n - 1 - k : k;
            for (int j = 0; j < 2 && count < limit; j++) {
                const int c = right - j;
                if (m[r * n + c] >= kMark)
                    continue;
                visit(r, c);
                count++;
            }
        }
        up = !up;
    }
    return count;
}

// Reed-Solomon over one QR block; a clean all-zero block counts as clean.
int32_t correctBlock(DecoderContext *ctx, uint8_t *block, int n, int ecc, const int32_t *erasures,
                     int erasureCount) {
    // A negative result is a failure. Otherwise callers treat the result as the number of
    // corrected codewords with the erasures counted in, and take result - erasureCount as the
    // errors found at unknown places.
    const int32_t r = recace00(ctx, block, n, ecc, erasures, erasureCount, 1, RS_FIELD_QR);
    return r == RS_ERR_ZERO_DATA ? 0 : r;
}

// Positions within block `block` of the codewords that cover the centre.
// Version 1 uses fixed lists; versions 2-8 take the codewords with a module
// in the central square, as many as leave room for two errors.
const int8_t kCentreV1[4][9] = {
    {14, 15, 18, 19, 22, -1},
    {9, 14, 19, 22, -1},
    {9, 14, 15, 18, 19, 22, -1},
    {9, 13, 14, 15, 18, 19, 20, 22, -1},
};

// Lists block-relative positions, since each block is corrected on its own. For version 1 the list
// stops at -1 and the protection p plays no part. For larger versions, ecc - p = 16 gives at most
// 12 erasures; the caller's reserve of two then leaves room for one more error, as 12 + 2 = 14. A
// limit of zero or less yields an empty list.
int centreErasures(const uint8_t *marked, int version, int level, int block, const QrBlockRow &row,
                   int ecc, int p, int32_t *list, int capacity) {
    int count = 0;
    if (version == 1) {
        for (int i = 0; kCentreV1[level][i] >= 0 && count < capacity; i++)
            list[count++] = kCentreV1[level][i];
        return count;
    }
    const int n = 4 * version + 17;
    const int nb = row.shortBlocks + row.longBlocks;
    const int sd = row.shortData;
    const int totalData = sd * nb + row.longBlocks;
    const int total = row.shortCodewords * nb + row.longBlocks;
    const int half = n / 8;
    int limit = ecc - p - 4;
    if (limit > capacity)
        limit = capacity;
    // One flag per codeword of the symbol (versions up to 8: 242 codewords).
    uint8_t centre[256] = {};
    int module = 0;
    // The walk skips marked modules, so the counter is the bit index in the stream and dividing it
    // by 8 gives the codeword. The window is a centred square: for a side of 25 it spans rows and
    // columns 9 to 15. One module inside is enough to flag its codeword.
    walkModel2(marked, n, 8 * total, [&](int r, int c) {
        if (r >= n / 2 - half && r <= n / 2 + half && c >= n / 2 - half && c <= n / 2 + half &&
            module / 8 < 256)
            centre[module / 8] = 1;
        module++;
    });
    for (int i = 0; i < total && i < 256 && count < limit; i++) {
        if (!centre[i])
            continue;
        // Inverts the interleaving that qmdlet00 undoes with its destination function, so the two
        // must stay in step. Take two short blocks with 15 data codewords and two long ones with
        // 16: index 61 is the extra data codeword of block 3, at position 15, while index 64 is
        // check data of block 2, at position 16.
        int b, pos;
        if (i < sd * nb) {
            b = i % nb;
            pos = i / nb;
        } else if (i < totalData) {
            b = row.shortBlocks + (i - sd * nb);
            pos = sd;
        } else {
            const int k = i - totalData;
            b = k % nb;
            pos = (b < row.shortBlocks ? sd : sd + 1) + k / nb;
        }
        if (b == block)
            list[count++] = pos;
    }
    return count;
}

} // namespace

int qrModel2Placement(int version, uint16_t *positions, int capacity) {
    if (version < 1 || version > 40)
        return 0;
    const int n = 4 * version + 17;
    // A helper for tools and tests, never called while decoding.
    static uint8_t scratch[QR_MAX_SIDE * QR_MAX_SIDE];
    memset(scratch, 0, sizeof scratch);
    markModel2(scratch, n, version, nullptr);
    // Any level would do here, because the total number of codewords depends on the version alone.
    const QrBlockRow &row = qrBlocksModel2[version - 1][0];
    const int total = row.shortCodewords * (row.shortBlocks + row.longBlocks) + row.longBlocks;
    int limit = 8 * total;
    if (limit > capacity)
        limit = capacity;
    return walkModel2(scratch, n, limit,
                      [&](int r, int c) { *positions++ = static_cast<uint16_t>(r * n + c); });
}

// Returns 0 on success, QR_GRID_STOP when time runs out, -1 for unsuitable arguments or matrix
// size, and -(block + 1) for the first block that cannot be accepted, so block 0 also gives -1.
// The data count stays 0 unless correction succeeds; a grading pass returns 0 with that count
// still 0.
int qmdlet00(DecoderContext *ctx, int *dataCodewords, int version, int level, int centreHint) {
    *dataCodewords = 0;
    if (version < 1 || version > 40 || level < 0 || level > 3)
        return -1;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int n = 4 * version + 17;
    if (mm.rows != n || mm.columns != n)
        return -1;
    QrState &qs = ctx->qr;
    QrVerifyLink &vl = qs.verify;
    const QrBlockRow &row = qrBlocksModel2[version - 1][level];
    const int nb = row.shortBlocks + row.longBlocks;
    const int sc = row.shortCodewords;
    const int sd = row.shortData;
    const int ecc = sc - sd;
    const int total = sc * nb + row.longBlocks;
    const int totalData = sd * nb + row.longBlocks;
    QrEcFigures &fig = qs.figures;
    const QrFiguresPublisher publish{ctx};
    fig.totalCodewords = total;
    fig.blocks = row.shortBlocks;
    fig.longBlocks = row.longBlocks;
    fig.dataPerBlock = sd;
    fig.eccPerBlock = ecc;
    fig.unusedEcc = 0;
    fig.errors = 0;
    fig.erasures = 0;
    // Cleared up front and set again only after all blocks pass, so a failed decode never leaves
    // the copy of an earlier symbol behind.
    qs.copyArea = nullptr;
    qs.copyCount = 0;

    int starts[82];
    for (int b = 0; b < nb; b++)
        starts[b] = b * sc + (b > row.shortBlocks ? b - row.shortBlocks : 0);
    auto blockLength = [&](int b) { return b < row.shortBlocks ? sc : sc + 1; };

    uint8_t *m = mm.modules;
    markModel2(m, n, version, vl.grading ? &vl : nullptr);
    if (qrLinkTimeUp(ctx))
        return QR_GRID_STOP;

    // Read and deal the codewords out to their blocks.
    uint8_t *buf = qs.codewords;
    int index = 0;
    int bits = 0;
    uint32_t value = 0;
    uint8_t grades[8];
    // Maps the stream index to its place in the block buffer: first one data codeword per block in
    // turn, then the extra data codeword of each long block, then the check codewords in turn.
    // Check data in a long block starts one place later because of that extra codeword.
    auto destination = [&](int i) {
        if (i < sd * nb)
            return starts[i % nb] + i / nb;
        if (i < totalData)
            return starts[row.shortBlocks + (i - sd * nb)] + sd;
        const int k = i - totalData;
        const int b = k % nb;
        return starts[b] + (b < row.shortBlocks ? sd : sd + 1) + k / nb;
    };
    walkModel2(m, n, 8 * total, [&](int r, int c) {
        // In a grading pass the buffer receives values made from eight module grades instead of
        // eight bits, so its contents are not codewords and the function leaves before correction.
        if (vl.grading) {
            const int grey = vl.greyGrid != nullptr ? vl.greyGrid[r * n + c] : 0;
            grades[bits] = vrfdtm00(ctx, grey);
        } else {
            value = (value << 1) | (m[r * n + c] & 1u);
        }
        if (++bits == 8) {
            int at = 0;
            buf[destination(index)] =
                vl.grading ? vrfmna00(&at, grades, 8) : static_cast<uint8_t>(value);
            index++;
            bits = 0;
            value = 0;
        }
    });
    if (vl.grading)
        return 0;
    if (qrLinkTimeUp(ctx))
        return QR_GRID_STOP;

    fig.unusedEcc = 100;
    // p check codewords are held back from correction, so ecc - p is the budget that the
    // acceptance test and the margin below work with.
    const int p = qrProtectionModel2(version, level, vl.redecode);
    uint8_t *area = qrLinkCaptureArea(ctx, total);
    const int capture = qrLinkCodewordCapture(ctx);
    // The untouched codewords are kept when a capture is wanted or when p > 0. Without erasures
    // Reed-Solomon corrects at most ecc / 2 errors, so a first pass can reject a block it has
    // already altered only if p is above zero, and the retry then needs the raw bytes.
    const bool rawKept = p > 0 || capture;
    if (rawKept)
        memcpy(area, buf, static_cast<size_t>(total));
    if (vl.redecode) {
        vl.protection = p;
        vl.codewordsProcessed = 0;
    }

    // The centre-erasure retry only runs for the small symbols whose sampler
    // saw a low-contrast centre, and it keeps two check codewords in reserve
    // so that a damaged or foreign pattern is not accepted by chance.
    const bool retryAllowed = version <= 8 && centreHint == 1;
    for (int pass = 0; pass < 2; pass++) {
        ctx->result.auxWord1 = 0;
        const int reserve = pass == 1 ? 2 : 0;
        int failed = -1;
        bool changed = false;
        for (int b = 0; b < nb; b++) {
            const int len = blockLength(b);
            int32_t erasures[64];
            int e = 0;
            if (pass == 1)
                e = centreErasures(m, version, level, b, row, ecc, p, erasures, 64);
            const int32_t d = correctBlock(ctx, buf + starts[b], len, ecc, erasures, e);
            // An erasure costs one check codeword and an error at an unknown place costs two. With
            // ecc - p = 16 in the second pass, 6 erasures and 9 corrections in all mean 3 errors,
            // a cost of 6 + 6 = 12, which is within 16 - 2 = 14.
            if (d < 0 || e + 2 * (d - e) > ecc - p - reserve) {
                failed = b;
                changed = d > 0;
                break;
            }
            // A block that needed no correction is handled apart, because d - e would be negative
            // when erasures were listed. It leaves the margin alone.
            if (d == 0) {
                fig.erasures += e;
            } else {
                fig.errors += d - e;
                fig.erasures += e;
                // Percentage of the budget left over; the worst block sets the figure for the
                // symbol. A cost of 12 out of 16 gives 100 - 75 = 25.
                const int margin = 100 - (100 * (e + 2 * (d - e))) / (ecc - p);
                if (margin < fig.unusedEcc)
                    fig.unusedEcc = margin;
            }
            // Running count: where the next block's corrections are recorded.
            ctx->result.auxWord1 = fig.errors + fig.erasures;
            if (qrLinkTimeUp(ctx))
                return QR_GRID_STOP;
            if (vl.redecode)
                vl.codewordsProcessed += len;
        }
        if (failed < 0)
            break;
        if (!retryAllowed || pass == 1)
            return -(failed + 1);
        // Corrections of a block that was then rejected may be wrong, so all blocks go back to
        // their raw bytes before the second pass. The totals below restart for the same reason:
        // the blocks are counted again.
        if (changed && rawKept)
            memcpy(buf, area, static_cast<size_t>(total));
        fig.unusedEcc = 100;
        fig.errors = 0;
        fig.erasures = 0;
    }

    if (capture) {
        // The capture area holds two copies in a row, the codewords as read and then the corrected
        // ones. This has to happen before the blocks are closed up, which overwrites check
        // codewords.
        memcpy(area + total, buf, static_cast<size_t>(total));
        qs.copyArea = area;
        qs.copyCount = total;
    }
    int out = 0;
    for (int b = 0; b < nb; b++) {
        const int len = b < row.shortBlocks ? sd : sd + 1;
        // Blocks move in ascending order and never towards higher addresses, so no block is
        // overwritten before its turn. Source and target can overlap, hence memmove.
        memmove(buf + out, buf + starts[b], static_cast<size_t>(len));
        out += len;
    }
    *dataCodewords = totalData;
    return 0;
}

// ---------------------------------------------------------------------------
// Model 1

namespace {

// Values that steer the walk: each tells model1Codeword where to jump from the module that carries
// it. M1_FORMAT must stay the smallest, as the walk tells marks from modules by comparing with it.
enum : uint8_t {
    M1_FORMAT = 100,
    M1_BOTTOM_LEFT = 101,
    M1_CORNER = 102,
    M1_TIMING = 103,
    M1_EXT_BOTTOM = 111,
    M1_EXT_RIGHT = 112
};

// Marks only the modules where the walk arrives and must jump, not whole function patterns, so the
// positions have to match the steps in model1Codeword exactly.
void markModel1(uint8_t *m, int n, int version) {
    for (int c = n - 7; c <= n - 1; c += 2)
        m[8 * n + c] = M1_FORMAT;
    for (int c = 1; c <= 5; c += 2)
        m[8 * n + c] = M1_FORMAT;
    for (int c = 8; c <= n - 9; c += 2)
        m[6 * n + c] = M1_TIMING;
    m[(n - 1) * n + 8] = M1_BOTTOM_LEFT;
    m[8 * n + 8] = M1_CORNER;
    if (version >= 2) {
        // Extension patterns repeat every 8 modules along the bottom and right edges. Version 2
        // has one, at 16; version 3 has one, at 20; version 1 has none.
        const int first = 16 + 4 * (version % 2);
        for (int k = 0; k < version / 2; k++) {
            const int at = first + 8 * k;
            if (at < n) {
                m[(n - 1) * n + at] = M1_EXT_BOTTOM;
                m[at * n + n - 1] = M1_EXT_RIGHT;
            }
        }
    }
}

struct Model1Walker {
    const uint8_t *m;
    int n;
    int r;
    int c;
    bool failed;
    uint16_t *trace; // optional: the modules read, in order
    int traced;
    int traceCapacity;
};

// Reads one codeword; returns its value (a short one keeps its bits in the
// low end). Sets failed when the walk leaves the matrix or loops.
uint8_t model1Codeword(Model1Walker &w) {
    const int n = w.n;
    // The start corner is not data. Reading begins two rows higher, and the first codeword covers
    // just two rows of two modules, so it has 4 bits.
    if (w.r == n - 1 && w.c == n - 1)
        w.r = n - 3;
    uint32_t value = 0;
    int taken = 0;
    for (int guard = 0; taken < 8; guard++) {
        if (guard > 4 * n || w.r < 0 || w.r >= n || w.c < 0 || w.c >= n) {
            w.failed = true;
            return 0;
        }
        const uint8_t v = w.m[w.r * n + w.c];
        if (v >= M1_FORMAT) {
            switch (v) {
            case M1_BOTTOM_LEFT:
                w.r -= 8;
                break;
            case M1_TIMING:
                w.r -= 1;
                break;
            case M1_EXT_BOTTOM:
                w.r -= 2;
                break;
            case M1_EXT_RIGHT:
                w.r -= 4;
                break;
            case M1_CORNER:
                w.r = n - 9;
                w.c -= 3;
                break;
            default:
                w.r = w.c >= 7 ? n - 1 : n - 9;
                w.c -= (w.c > 8 && w.c < n - 4) ? 4 : 2;
                break;
            }
            // A mark met before the first bit only redirects the walk. One met later ends the
            // codeword short, with the jump already made for the next call.
            if (taken > 0)
                break;
            continue;
        }
        value = (value << 1) | (v & 1u);
        taken++;
        if (w.trace != nullptr && w.traced < w.traceCapacity)
            w.trace[w.traced++] = static_cast<uint16_t>(w.r * n + w.c);
        const int c = w.c;
        if (c <= 5) {
            if (c & 1) {
                w.c--;
            } else {
                w.r--;
                w.c++;
            }
        } else if (c == 6 || c == 7) {
            w.r--;
            w.c++;
        } else if (c == 8) {
            w.c--;
        } else if (c >= n - 4) {
            if (c & 1) {
                w.r--;
                w.c++;
            } else {
                w.c--;
            }
        } else if (taken == 4 || taken == 8) {
            // Between the side areas a codeword is two rows of four modules, read right to left.
            // After each row the walk goes up one and back right by three; at the top edge it
            // enters the next four columns at the bottom.
            if (w.r == 0) {
                w.r = n - 1;
                w.c--;
            } else {
                w.r--;
                w.c += 3;
            }
        } else {
            w.c--;
        }
        if (taken == 4 && w.r == n - 5 && w.c == n - 1)
            break;
    }
    return static_cast<uint8_t>(value);
}

} // namespace

int qmdlet01(DecoderContext *ctx, int *dataCodewords, int version, int level) {
    *dataCodewords = 0;
    if (version < 1 || version > 14 || level < 0 || level > 3)
        return -1;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int n = 4 * version + 17;
    if (mm.rows != n || mm.columns != n)
        return -1;
    QrState &qs = ctx->qr;
    const QrModel1Row &row = qrBlocksModel1[version - 1][level];
    const int k = row.blocks;
    const int c = row.codewords;
    const int d = row.data;
    QrEcFigures &fig = qs.figures;
    const QrFiguresPublisher publish{ctx};
    fig.totalCodewords = k * c;
    fig.blocks = k;
    fig.longBlocks = 0;
    fig.dataPerBlock = d;
    fig.eccPerBlock = c - d;
    fig.unusedEcc = 0;
    fig.errors = 0;
    fig.erasures = 0;
    qs.copyArea = nullptr;
    qs.copyCount = 0;

    markModel1(mm.modules, n, version);
    if (qrLinkTimeUp(ctx))
        return QR_GRID_STOP;
    uint8_t *buf = qs.codewords;
    Model1Walker w{mm.modules, n, n - 1, n - 1, false, nullptr, 0, 0};
    // Model 1 blocks are not interleaved: the data of all blocks comes first, block after block,
    // then their check codewords. The walker carries its position between calls, so these two
    // loops cannot be swapped or merged.
    for (int b = 0; b < k; b++)
        for (int i = 0; i < d; i++)
            buf[b * c + i] = model1Codeword(w);
    for (int b = 0; b < k; b++)
        for (int i = d; i < c; i++)
            buf[b * c + i] = model1Codeword(w);
    // One test after both loops is enough, because the failed flag is never cleared and later
    // calls just return 0.
    if (w.failed)
        return -1;
    if (qrLinkTimeUp(ctx))
        return QR_GRID_STOP;

    fig.unusedEcc = 100;
    ctx->result.auxWord1 = 0;
    const int p = qrProtectionModel1(version, level);
    const int ecc = c - d;
    for (int b = 0; b < k; b++) {
        const int32_t corrected = correctBlock(ctx, buf + b * c, c, ecc, nullptr, 0);
        if (corrected < 0 || 2 * corrected > ecc - p)
            return -(b + 1);
        fig.errors += corrected;
        ctx->result.auxWord1 = fig.errors;
        if (corrected > 0) {
            const int margin = 100 - (200 * corrected) / (ecc - p);
            if (margin < fig.unusedEcc)
                fig.unusedEcc = margin;
        }
        if (qrLinkTimeUp(ctx))
            return QR_GRID_STOP;
    }
    for (int b = 1; b < k; b++)
        memmove(buf + b * d, buf + b * c, static_cast<size_t>(d));
    *dataCodewords = k * d;
    return 0;
}

int qrModel1Placement(int version, int level, uint16_t *positions, int capacity, uint8_t *widths) {
    if (version < 1 || version > 14 || level < 0 || level > 3)
        return 0;
    const int n = 4 * version + 17;
    // A helper for tools and tests, never called while decoding.
    static uint8_t scratch[QR_MAX_SIDE * QR_MAX_SIDE];
    memset(scratch, 0, sizeof scratch);
    markModel1(scratch, n, version);
    const QrModel1Row &row = qrBlocksModel1[version - 1][level];
    Model1Walker w{scratch, n, n - 1, n - 1, false, positions, 0, capacity};
    // The trace records one entry per module read, so its growth during a call is the codeword's
    // width; the first entry is 4. The widths array needs room for blocks times codewords entries.
    for (int i = 0; i < row.blocks * row.codewords && !w.failed; i++) {
        const int before = w.traced;
        model1Codeword(w);
        widths[i] = static_cast<uint8_t>(w.traced - before);
    }
    return w.failed ? 0 : w.traced;
}
