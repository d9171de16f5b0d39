// Codablock F: a stack of Code 128 rows. The reader is handed one decoded
// row; it reads thin bands parallel to that row across the symbol in both
// directions, decodes every band as a Code 128 row, keeps each row by its
// row indicator, and joins the rows in order once all are read and the two
// symbol check characters agree.
#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/result.h"
#include "linear/engine.h"
#include "stacked/row_bands.h"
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

// Takes the row the last decode left in the result record. Returns false
// when the decode was not a Codablock F row or contradicts the rows so far.
bool takeRow(DecoderContext *ctx, Rows &rows, float offset, bool placed) {
    const LinearState &lin = ctx->linear;
    const DecodeResult &r = ctx->result;
    if (lin.locatorId != LinCode128 || lin.codablockRowStart != 103)
        return false;
    const int32_t set = lin.codablockRowData[0];
    const RowIndicator ind = classifyRow(set, lin.codablockRowData[1]);
    if (ind.index < 0 || ind.index >= kMaxRows)
        return false;
    if (ind.count > 0) {
        if (rows.count != 0 && rows.count != ind.count)
            return false;
        rows.count = ind.count;
    }
    const int32_t i = ind.index;
    if (rows.found[i]) {
        if (!placed)
            return true;
        if (!rows.placed[i]) {
            rows.placed[i] = true;
            rows.nearOffset[i] = rows.farOffset[i] = offset;
        }
        if (offset < rows.nearOffset[i])
            rows.nearOffset[i] = offset;
        if (offset > rows.farOffset[i])
            rows.farOffset[i] = offset;
        return true;
    }
    // The row indicator takes two digits in code set C, one character in B.
    const int32_t skip = set == 99 ? 2 : 1;
    int32_t n = r.dataLength - skip;
    if (n < 0)
        return false;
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
    int32_t from = rows.used;
    if (fnc1 && i == 0 && n > 0 && rows.data[from] == 0x1D) {
        std::memmove(rows.data + from, rows.data + from + 1, static_cast<size_t>(n - 1));
        --n;
    }
    rows.start[i] = from;
    rows.length[i] = n;
    rows.used += n;
    rows.found[i] = true;
    rows.placed[i] = placed;
    rows.nearOffset[i] = rows.farOffset[i] = offset;
    return true;
}

bool allRead(const Rows &rows) {
    if (rows.count < 2)
        return false;
    for (int32_t i = 0; i < rows.count; ++i)
        if (!rows.found[i])
            return false;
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

// Reads bands from the seed row outwards in one direction (+1 or -1 along
// `across`) until the rows end. 999 stop, else 0.
int32_t walk(DecoderContext *ctx, const RowBandFrame &f, int32_t direction) {
    Rows &rows = ctx->stacked.codablock;
    const float step = 2.5f * f.module;
    float lastFound = 0;
    float pitch = 12.0f * f.module;
    for (float offset = direction > 0 ? 0.0f : step;; offset += step) {
        const float at = offset * static_cast<float>(direction);
        if (offset - lastFound > 2.5f * pitch || allRead(rows) || rows.overflow)
            return 0;
        if (!rowBands_set(ctx, f, at))
            return 0;
        const int32_t got = cd1dcd00(ctx);
        if (got == kLinearStop || uiiytp00(ctx) != 0)
            return kLinearStop;
        if (got != 0 || !takeRow(ctx, rows, at, true))
            continue;
        lastFound = offset;
        // The pitch from the rows read so far: spread of the row centres.
        int32_t first = -1, last = -1;
        for (int32_t i = 0; i < kMaxRows; ++i) {
            if (!rows.placed[i])
                continue;
            if (first < 0)
                first = i;
            last = i;
        }
        if (last > first) {
            const float a = 0.5f * (rows.nearOffset[first] + rows.farOffset[first]);
            const float b = 0.5f * (rows.nearOffset[last] + rows.farOffset[last]);
            const float p = std::fabs(b - a) / static_cast<float>(last - first);
            if (p > 3.0f * f.module)
                pitch = p;
        }
    }
}

constexpr RowBandWalker kWalker{walk};

} // namespace

int32_t cdbodc00(DecoderContext *ctx, const int32_t corners[8], int32_t mode) {
    if (mode < 1 || mode > 3)
        return 0; // the Code 128 row stands unchanged
    DecodeResult &r = ctx->result;
    LinearState &lin = ctx->linear;
    const int32_t set = lin.codablockRowData[0];
    if ((set == 99 || set == 100) && r.dataLength > 100)
        return rowBands_fail(ctx);

    Rows &rows = ctx->stacked.codablock;
    std::memset(&rows, 0, sizeof rows);
    // The seed row's geometry: corners 0 and 1 end one long side, 3 and 2
    // the other; the row runs from side 0-3 to side 1-2.
    const int32_t columns = ctx->toolbox.geometry.columns;
    RowBandFrame f;
    if (columns <= 0 || !rowBands_frame(corners, static_cast<float>(columns), 2.0f, 1.5f, &f))
        return rowBands_fail(ctx);
    const BandPoint mid = rowBands_middle(f);
    if (stacked_insideFoundSymbol(ctx, mid.x, mid.y, kCodablockEx) ||
        !takeRow(ctx, rows, 0.0f, false))
        return rowBands_fail(ctx);
    if (rowBands_walkBothWays(ctx, f, kWalker) == kLinearStop)
        return kLinearStop;
    if (rows.overflow || !allRead(rows))
        return rowBands_fail(ctx);
    const int32_t len = joinAndCheck(rows, r.data, RESULT_DATA_SIZE);
    if (len < 0)
        return rowBands_fail(ctx);
    r.dataLength = len;
    r.symbology = 0;
    r.symbologyEx = kCodablockEx;
    r.aimSymbology = 'O';
    r.aimModifier = rows.fnc1First[0] ? '5' : '4';
    // The symbol's corners: the rows read in bands give the row pitch and
    // the centres of the first and last rows.
    int32_t i0 = -1, i1 = -1;
    for (int32_t i = 0; i < rows.count; ++i) {
        if (!rows.placed[i])
            continue;
        if (i0 < 0)
            i0 = i;
        i1 = i;
    }
    float lo = -f.half, hi = f.half;
    if (i0 >= 0) {
        const float c0 = 0.5f * (rows.nearOffset[i0] + rows.farOffset[i0]);
        const float c1 = 0.5f * (rows.nearOffset[i1] + rows.farOffset[i1]);
        const float pitch =
            i1 > i0 ? std::fabs(c1 - c0) / static_cast<float>(i1 - i0) : 10.0f * f.module;
        const float sense = c1 < c0 ? -1.0f : 1.0f;
        const float top = c0 - sense * pitch * static_cast<float>(i0);
        const float bottom = c1 + sense * pitch * static_cast<float>(rows.count - 1 - i1);
        lo = (top < bottom ? top : bottom) - 0.5f * pitch;
        hi = (top < bottom ? bottom : top) + 0.5f * pitch;
    }
    rowBands_symbolCorners(ctx, f, lo, hi);
    return 0;
}
