// Codablock F: a stack of Code 128 rows. The reader is handed one decoded
// row's corners; it finds the rows one after the other with edge probes
// (each row's ends, and its boundaries followed across from its bars),
// decodes each row inside the quadrilateral of its fitted boundary lines,
// keeps it by its row indicator in order, and joins the rows once all are
// read and the two symbol check characters agree.
#include <cstring>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/result.h"
#include "linear/engine.h"
#include "frame/geometry.h"
#include "stacked/row_walk.h"
#include "stacked/stacked_api.h"

namespace {

constexpr int32_t kMaxRows = kCodablockMaxRows;
constexpr int32_t kMaxData = kCodablockMaxData;
constexpr uint32_t kCodablockEx = 0x800;
constexpr int32_t kCode128Fnc1 = 102;

struct RowIndicator {
    int32_t index = -1; // row index, -1 when not a Codablock F row
    int32_t count = 0;  // row count when this is the first row, else 0
};

// Row index (and for the first row the row count) from the code-set
// character that follows Start A and the value after it.
RowIndicator classifyRow(int32_t set, int32_t value) {
    RowIndicator r;
    if (set == 99) {
        if (value >= 0 && value <= 42) {
            r.index = 0;
            r.count = value + 2;
        } else if (value >= 43 && value <= 85) {
            r.index = value - 42;
        }
    } else if (set == 100) {
        if (value >= 0 && value <= 10) {
            r.index = 0;
            r.count = value + 34;
        } else if (value >= 11 && value <= 15) {
            r.index = value - 10;
        } else if (value >= 26 && value <= 63) {
            r.index = value - 20;
        } else if (value >= 64 && value <= 95) {
            r.index = 0;
            r.count = value - 62;
        }
    }
    return r;
}

using Rows = CodablockRows;

// Takes the data of row `i`, which the last decode left in the result
// record. False when the data overflow the store.
bool takeRow(DecoderContext *ctx, Rows &rows, int32_t i) {
    const LinearState &lin = ctx->linear;
    const DecodeResult &r = ctx->result;
    if (rows.found[i])
        return true;
    // The row indicator takes two digits in code set C, one character in B.
    const int32_t set = lin.codablockRowData[0];
    const int32_t skip = set == 99 ? 2 : 1;
    int32_t n = r.dataLength - skip;
    if (n < 0)
        n = 0;
    if (rows.used + n > kMaxData) {
        rows.overflow = true;
        return false;
    }
    std::memcpy(rows.data + rows.used, r.data + skip, static_cast<size_t>(n));
    // An FNC1 as the row's first data character: the Code 128 reader wrote
    // it as GS. In row 0 it marks GS1 data and is dropped; elsewhere the GS
    // stays as the field separator.
    const bool fnc1 = lin.codablockRowData[2] == kCode128Fnc1;
    rows.fnc1First[i] = fnc1;
    const int32_t from = rows.used;
    if (fnc1 && i == 0 && n > 0 && rows.data[from] == 0x1D) {
        std::memmove(rows.data + from, rows.data + from + 1, static_cast<size_t>(n - 1));
        --n;
    }
    rows.start[i] = from;
    rows.length[i] = n;
    rows.used += n;
    rows.found[i] = true;
    return true;
}

// Character form of a check value.
int32_t checkChar(int32_t v) {
    if (v < 32)
        return v + 96;
    if (v < 48)
        return v;
    return v + 10;
}

// Joins the rows in order and checks the two check characters; returns the
// data length without them, or -1.
int32_t joinAndCheck(const Rows &rows, uint8_t *out, int32_t capacity) {
    int32_t n = 0;
    for (int32_t i = 0; i < rows.count; ++i) {
        if (n + rows.length[i] > capacity)
            return -1;
        std::memcpy(out + n, rows.data + rows.start[i], static_cast<size_t>(rows.length[i]));
        n += rows.length[i];
    }
    if (n < 2)
        return -1;
    const bool digits = out[n - 1] >= '0' && out[n - 1] <= '9';
    const int32_t tail = digits ? 4 : 2;
    if (n < tail)
        return -1;
    const int32_t len = n - tail;
    uint32_t k1 = 0, k2 = 0;
    for (int32_t k = 0; k < len; ++k) {
        k1 = (k1 + static_cast<uint32_t>(out[k]) * static_cast<uint32_t>(k + 1)) % 86u;
        k2 = (k2 + static_cast<uint32_t>(out[k]) * static_cast<uint32_t>(k)) % 86u;
    }
    if (digits) {
        for (int32_t j = len; j < n; ++j)
            if (out[j] < '0' || out[j] > '9')
                return -1;
        const uint32_t c1 = static_cast<uint32_t>((out[len] - '0') * 10 + (out[len + 1] - '0'));
        const uint32_t c2 = static_cast<uint32_t>((out[len + 2] - '0') * 10 + (out[len + 3] - '0'));
        if (c1 != k1 || c2 != k2)
            return -1;
    } else if (out[len] != checkChar(static_cast<int32_t>(k1)) ||
               out[len + 1] != checkChar(static_cast<int32_t>(k2))) {
        return -1;
    }
    return len;
}

// Up to 8 pairs from the row's elements (bars and spaces alike: every edge
// is a bar's) wider than the narrowest one, summing to more than four
// modules; fits within 50.
constexpr RowBorderRule kBorders{8, 0, 1, kSlotMaxEdges, 0, 4, 50, 2};

bool insidePoint(const DecoderContext *ctx, const FixPoint &p) {
    const ImageDesc &im = ctx->settings.image;
    return p.x >= 0 && p.y >= 0 && (p.x >> 10) < im.width && (p.y >> 10) < im.height;
}

FixPoint cornerPoint(const int32_t corners[8], int32_t k) {
    return FixPoint{corners[2 * k] * 1024, corners[2 * k + 1] * 1024};
}

FixPoint midpoint(const FixPoint &a, const FixPoint &b) {
    return FixPoint{static_cast<int32_t>((int64_t{a.x} + b.x) / 2),
                    static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
}

// Decodes the Code 128 row inside the result's corners: 0 a Codablock F row
// with its index in *index (and the row count of a first row in *count),
// -1 not decoded, -3 not a Codablock F row, 999 stop.
int32_t decodeRow(DecoderContext *ctx, int32_t *index, int32_t *count) {
    const int32_t got = cd1dcd00(ctx);
    if (got == kLinearStop || uiiytp00(ctx) != 0)
        return kLinearStop;
    if (got != 0)
        return -1;
    const LinearState &lin = ctx->linear;
    if (lin.locatorId != LinCode128 || lin.codablockRowStart != 103)
        return -3;
    const RowIndicator ind = classifyRow(lin.codablockRowData[0], lin.codablockRowData[1]);
    if (ind.index < 0 || ind.index >= kMaxRows)
        return -3;
    *index = ind.index;
    *count = ind.count;
    return 0;
}

// The symbol's corners on one side: a row quadrilateral's corners on that
// side, two module widths beyond the row's ends.
void sideCorners(FixPoint out[2], const RowGeometry &row, const RowSearch &s, bool top) {
    const int64_t w = 2 * int64_t{s.module} * 1024;
    out[0] = rowWalk_move(top ? row.quad[0] : row.quad[3], s.along, -w);
    out[1] = rowWalk_move(top ? row.quad[1] : row.quad[2], s.along, w);
}

} // namespace

// One pass over the rows from the decoded row's corners. Passes 0 and 3
// step towards higher row indices, 1 and 2 towards lower ones; side 2 takes
// the row count from the decoded row first. This decoder's row corners 0
// and 1 lie on the side of the row towards row 0.
int32_t scanCodablockRows(DecoderContext *ctx, const int32_t corners[8], int32_t pass,
                          int32_t side) {
    const LinearState &lin = ctx->linear;
    const int32_t seedSet = lin.codablockRowData[0], seedValue = lin.codablockRowData[1];
    // The mean estimate is in tenths of a sample; samples are half a pixel
    // (step 0), a pixel (1) or two (2).
    const int32_t step10 = lin.samplingStep == 2 ? 20 : (lin.samplingStep == 0 ? 5 : 10);
    const int32_t X = (lin.moduleEstimate * step10 / 10 + 5) / 10;
    if (X < 2)
        return -2;
    Rows &rows = ctx->stacked.codablock;
    std::memset(&rows, 0, sizeof rows);
    const FixPoint E[4] = {cornerPoint(corners, 0), cornerPoint(corners, 1),
                           cornerPoint(corners, 2), cornerPoint(corners, 3)};
    RowSearch s{};
    s.module = X;
    s.pitch = 15 * X;
    if (rowWalk_unit(&s.acrossFirst, E[0], E[3]) == 0 ||
        rowWalk_unit(&s.acrossLast, E[1], E[2]) == 0 ||
        rowWalk_unit(&s.along, midpoint(E[0], E[3]), midpoint(E[1], E[2])) == 0)
        return -2;
    if (side == 2) {
        const RowIndicator ind = classifyRow(seedSet, seedValue);
        if (ind.count > 0)
            rows.count = ind.count;
        if (pass == 1 && ind.index == 0)
            return -1;
    }
    // Where the first row is measured: five module widths from corner 3
    // towards corner 0 (pass 1, which walks towards row 0), five from
    // corner 0 towards corner 3 (pass 3, which walks away from it), or the
    // middle of the row's ends.
    if (pass == 1) {
        s.first = rowWalk_move(E[3], s.acrossFirst, -5 * int64_t{X} * 1024);
        s.last = rowWalk_move(E[2], s.acrossLast, -5 * int64_t{X} * 1024);
    } else if (pass == 3) {
        s.first = rowWalk_move(E[0], s.acrossFirst, 5 * int64_t{X} * 1024);
        s.last = rowWalk_move(E[1], s.acrossLast, 5 * int64_t{X} * 1024);
    } else {
        s.first = midpoint(E[0], E[3]);
        s.last = midpoint(E[1], E[2]);
    }
    RowGeometry row{};
    int32_t got = rowWalk_findRow(ctx, s, kBorders, &row);
    if (got == kLinearStop)
        return kLinearStop;
    if (got != 0)
        return -2;
    // Pass 0 decodes the given quadrilateral, the others the row found.
    if (pass == 0) {
        for (int k = 0; k < 4; ++k) {
            ctx->result.corners[k][0] = corners[2 * k];
            ctx->result.corners[k][1] = corners[2 * k + 1];
        }
    } else if (!rowWalk_setCorners(ctx, row, s, 2 * X)) {
        return -2;
    }
    // Each row's corners on its two sides, two module widths beyond its ends.
    FixPoint tops[kMaxRows][2], bottoms[kMaxRows][2];
    RowSearch saved{};
    RowGeometry savedRow{};
    bool resume = false;
    int32_t previous = -1, step = pass == 0 || pass == 3 ? 1 : -1;
    for (int32_t n = 0; n < 2 * kMaxRows + 8; ++n) {
        int32_t index = -1, count = 0;
        got = decodeRow(ctx, &index, &count);
        if (got != 0)
            return got;
        if (count > 0) {
            if (rows.count != 0 && rows.count != count)
                return -2;
            rows.count = count;
        }
        if (rows.count > 0 && index >= rows.count)
            return -2;
        if (previous < 0) {
            const bool last = rows.count > 0 && index == rows.count - 1;
            if (index == 0) {
                if (pass != 0 && pass != 3)
                    return -1;
                step = 1;
            } else if (last) {
                if (pass != 1)
                    return -1;
                step = -1;
            } else {
                // A middle row: up to row 0 first, then down from here.
                saved = s;
                savedRow = row;
                resume = true;
                step = -1;
            }
        } else if (index != previous && index != previous + step) {
            return -2;
        }
        if (!rows.found[index]) {
            sideCorners(tops[index], row, s, true);
            sideCorners(bottoms[index], row, s, false);
        }
        if (index != previous && !takeRow(ctx, rows, index))
            return -5;
        previous = index;
        bool complete = rows.count > 0;
        for (int32_t i = 0; complete && i < rows.count; ++i)
            complete = rows.found[i];
        if (complete)
            break;
        if (step < 0 && index == 0) {
            if (!resume)
                return -1;
            // Back to the first row read, and on towards the last.
            resume = false;
            s = saved;
            row = savedRow;
            step = 1;
            previous = -1;
            for (int32_t i = 0; i < kMaxRows; ++i)
                if (rows.found[i] && i > previous)
                    previous = i;
        } else if (step > 0 && rows.count > 0 && index == rows.count - 1) {
            return -1;
        }
        // The next row: half a row pitch plus a module beyond this one.
        s = rowWalk_next(s, row, step, X);
        got = rowWalk_findRow(ctx, s, kBorders, &row);
        if (got == kLinearStop)
            return kLinearStop;
        if (got != 0 || !rowWalk_setCorners(ctx, row, s, 2 * X))
            return -1;
    }
    if (rows.count < 2)
        return -1;
    for (int32_t i = 0; i < rows.count; ++i)
        if (!rows.found[i])
            return -1;
    DecodeResult &r = ctx->result;
    const int32_t len = joinAndCheck(rows, r.data, RESULT_DATA_SIZE);
    if (len < 0)
        return -4;
    r.dataLength = len;
    r.symbology = 0;
    r.symbologyEx = kCodablockEx;
    r.aimSymbology = 'O';
    r.aimModifier = rows.fnc1First[0] ? '5' : '4';
    // The symbol's corners: the first row's top side and the last row's
    // bottom side.
    const FixPoint *top = tops[0], *bottom = bottoms[rows.count - 1];
    if (insidePoint(ctx, top[0]) && insidePoint(ctx, top[1]) && insidePoint(ctx, bottom[0]) &&
        insidePoint(ctx, bottom[1])) {
        const FixPoint q[4] = {top[0], top[1], bottom[1], bottom[0]};
        for (int k = 0; k < 4; ++k) {
            r.corners[k][0] = fixRound(q[k].x);
            r.corners[k][1] = fixRound(q[k].y);
        }
    }
    return 0;
}

int32_t cdbodc00(DecoderContext *ctx, const int32_t corners[8], int32_t mode) {
    if (mode < 1 || mode > 3)
        return 0; // the Code 128 row stands unchanged
    DecodeResult &r = ctx->result;
    LinearState &lin = ctx->linear;
    int32_t seed[3];
    std::memcpy(seed, lin.codablockRowData, sizeof seed);
    if ((seed[0] == 99 || seed[0] == 100) && r.dataLength > 100)
        return rowWalk_fail(ctx);
    // A symbol already read is not read again from another of its rows.
    const FixPoint mid = midpoint(midpoint(cornerPoint(corners, 0), cornerPoint(corners, 2)),
                                  midpoint(cornerPoint(corners, 1), cornerPoint(corners, 3)));
    if (stacked_insideFoundSymbol(ctx, static_cast<float>(mid.x) / 1024.0f,
                                  static_cast<float>(mid.y) / 1024.0f, kCodablockEx))
        return rowWalk_fail(ctx);
    // Every pass starts from the estimates the decoded row left.
    const int32_t keepStep = lin.samplingStep, keepMean = lin.moduleEstimate;
    const int32_t keepLocator = lin.locatorId;
    auto run = [&](int32_t pass, int32_t side) {
        lin.samplingStep = keepStep;
        lin.moduleEstimate = keepMean;
        lin.locatorId = keepLocator;
        std::memcpy(lin.codablockRowData, seed, sizeof seed);
        return scanCodablockRows(ctx, corners, pass, side);
    };
    int32_t got = -1;
    if (mode == 1)
        for (int32_t pass = 0; pass < 4 && got != 0 && got != kLinearStop; ++pass)
            got = run(pass, 1);
    for (int32_t k = 0; k < 2 && got != 0 && got != kLinearStop; ++k)
        got = run(1 - k, 2);
    lin.samplingStep = keepStep;
    lin.moduleEstimate = keepMean;
    std::memcpy(lin.codablockRowData, seed, sizeof seed);
    if (got == 0 || got == kLinearStop)
        return got;
    return rowWalk_fail(ctx);
}
