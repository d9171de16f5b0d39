// Trelmark codewords: four 4-of-16 blocks per cell, the outer permutation
// and whitening, Reed-Solomon over GF(1789) at the high or the low level,
// and the inner layer of the data codewords.
#include <cmath>
#include <cstring>
#include <utility>

#include "cellgrid/cellgrid.h"
#include "cellgrid/trelmark.h"
#include "cellgrid/trelmark_format.h"
#include "frame/context.h"
#include "frame/module_grid.h"
#include "frame/reedsolomon.h"
#include "kxd.h"

namespace {

constexpr int32_t kBlockOrigins[4][2] = {{1, 1}, {1, 5}, {5, 1}, {5, 5}};

// The codeword of one 4 x 4 block of 0/1 modules; -1 (no field element, so
// an erasure) when its modules do not split 4 to 12: read as codeword 0, a
// grid of unreadable blocks would be a valid all-zero codeword vector.
int32_t blockCodeword(const uint8_t *modules, int32_t stride) {
    int32_t ones[16], zeros[16], no = 0, nz = 0;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) {
            if (modules[r * stride + c] & 1)
                ones[no++] = 4 * r + c;
            else
                zeros[nz++] = 4 * r + c;
        }
    if (no == 4)
        return trelmarkRank(ones);
    if (no == 12)
        return trelmarkRank(zeros);
    return -1;
}

// Sets the result's correction figures.
void setFigures(DecodeResult &res, int32_t corrected, int32_t erasures, int32_t checks) {
    res.auxWord1 = corrected - erasures;
    res.auxWord2 = erasures;
    res.quality = checks > 0 ? 100 - (200 * corrected) / checks : 100;
}

// Erasures of the values that are no field element, as locator powers n - j
// in rising order of position j; such values become 0.
int32_t markErasures(int32_t *cw, int32_t n, int32_t *erasures) {
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j)
        if (cw[j] < 0 || cw[j] >= kTrelmarkPrime) {
            cw[j] = 0;
            erasures[count++] = n - j;
        }
    return count;
}

// Payload of m data codewords.
void payload(DecoderContext *ctx, const int32_t *data, int32_t m) {
    if (m >= 2 && data[0] == kTrelmarkCsiMark)
        getTrelmarkDataCsi(ctx, data + 2, m - 2);
    else
        getTrelmarkDataStandard(ctx, data, m);
}

} // namespace

void dcdggc00(DecoderContext *, int32_t *codewords, const uint8_t *modules, int32_t cellRows,
              int32_t cellsAcross) {
    const int32_t stride = 10 * cellsAcross;
    int32_t k = 0;
    for (int32_t r = 0; r < cellRows; ++r)
        for (int32_t c = 0; c < cellsAcross; ++c)
            for (const auto &o : kBlockOrigins)
                codewords[k++] =
                    blockCodeword(modules + (10 * r + o[0]) * stride + 10 * c + o[1], stride);
}

int32_t decodeTrelmarkCodewords(DecoderContext *ctx, int32_t *cw, int32_t n, int32_t level) {
    CellGridState &g = ctx->cellGrid;
    DecodeResult &res = ctx->result;
    if (n < 1 || n > kTrelmarkMaxCodewords)
        return -1;
    const int32_t e = trelmarkCheckCount(n, level);
    const int32_t m = n - e;
    // A level that leaves no data codeword is not this symbol's.
    if (m < 1)
        return -1;
    int32_t *plain = g.tmPlain;
    std::memcpy(plain, cw, sizeof(int32_t) * static_cast<size_t>(n));
    // Outer layer: permutation, then whitening; values that are no field
    // element are erased at the place the permutation gives them.
    int32_t *position = g.tmPermuted;
    trelmarkPermutation(n, static_cast<uint32_t>(n), position);
    int32_t *permuted = g.tmCopy;
    for (int32_t i = 0; i < n; ++i)
        permuted[position[i]] = cw[i];
    TrelmarkWhitening outer(static_cast<uint32_t>(n));
    int32_t erasureCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t w = outer.next();
        const int32_t v = permuted[i];
        if (v < 0 || v >= kTrelmarkPrime) {
            cw[i] = 0;
            g.tmErasures[erasureCount++] = n - i;
            continue;
        }
        const int32_t s = v + w;
        cw[i] = s > kTrelmarkPrime - 1 ? s - kTrelmarkPrime : s;
    }
    if (uiiytp00(ctx))
        return KXD_STOP;
    int32_t c = recbce00(ctx, cw, n, e, g.tmErasures, erasureCount, RS_FIELD_TRELMARK);
    if (uiiytp00(ctx))
        return KXD_STOP;
    if (c >= 0) {
        setFigures(res, c, erasureCount, e);
        int64_t sum = 0;
        for (int32_t j = 0; j < m; ++j)
            sum += cw[j];
        const int32_t t = (sum % kTrelmarkPrime == 0) ? kTrelmarkSeedSubstitute
                                                      : static_cast<int32_t>(sum % kTrelmarkPrime);
        trelmarkPermutation(m, static_cast<uint32_t>(t), position);
        int32_t *inner = g.tmCopy;
        for (int32_t i = 0; i < m; ++i)
            inner[position[i]] = cw[i];
        TrelmarkWhitening white(static_cast<uint32_t>(t));
        int64_t d = 0;
        for (int32_t i = 0; i + 1 < m; ++i) {
            const int32_t s = inner[i] + white.next();
            inner[i] = s > kTrelmarkPrime - 1 ? s - kTrelmarkPrime : s;
            d += inner[i];
        }
        int32_t last = static_cast<int32_t>((sum - d) % kTrelmarkPrime);
        inner[m - 1] = last < 0 ? last + kTrelmarkPrime : last;
        payload(ctx, inner, m);
        return 0;
    }
    // The plain form: the codewords as read, without either layer.
    erasureCount = markErasures(plain, n, g.tmErasures);
    c = recbce00(ctx, plain, n, e, g.tmErasures, erasureCount, RS_FIELD_TRELMARK);
    if (uiiytp00(ctx))
        return KXD_STOP;
    if (c < 0)
        return -1;
    setFigures(res, c, erasureCount, e);
    payload(ctx, plain, m);
    return 0;
}

int32_t dcdgdc00(DecoderContext *ctx, int32_t *codewords, int32_t n) {
    if (n < 1 || n > kTrelmarkMaxCodewords)
        return -1;
    int32_t *saved = ctx->cellGrid.tmSaved;
    std::memcpy(saved, codewords, sizeof(int32_t) * static_cast<size_t>(n));
    const int32_t r = decodeTrelmarkCodewords(ctx, codewords, n, 0);
    if (r != -1)
        return r;
    return decodeTrelmarkCodewords(ctx, saved, n, 1);
}

void trelmarkBinarise(uint8_t *modules, int32_t cellRows, int32_t cellsAcross) {
    const int32_t stride = 10 * cellsAcross;
    for (int32_t r = 0; r < cellRows; ++r)
        for (int32_t c = 0; c < cellsAcross; ++c)
            for (const auto &o : kBlockOrigins) {
                uint8_t *b = modules + (10 * r + o[0]) * stride + 10 * c + o[1];
                int32_t s[16];
                for (int32_t i = 0; i < 16; ++i)
                    s[i] = b[(i / 4) * stride + i % 4];
                for (int32_t i = 1; i < 16; ++i) // insertion sort of 16 values
                    for (int32_t j = i; j > 0 && s[j - 1] > s[j]; --j) {
                        const int32_t t = s[j];
                        s[j] = s[j - 1];
                        s[j - 1] = t;
                    }
                const int32_t threshold = (s[4] - s[3] <= s[12] - s[11]) ? s[12] : s[4];
                for (int32_t i = 0; i < 16; ++i) {
                    uint8_t &v = b[(i / 4) * stride + i % 4];
                    v = v < threshold ? 1 : 0;
                }
            }
}
