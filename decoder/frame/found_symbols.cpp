// Found symbols and coordinate mapping.
#include "frame/found_symbols.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/geometry.h"
#include "frame/measure.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "frame/fixmath.h"

namespace {

constexpr uint32_t kScaleBits =
    kWorkDecimated2 | kWorkDecimated4 | kWorkHalfSizeBuffer | kWorkDecimatedX | kWorkDecimatedY;
constexpr uint32_t kMatrixSymbologies = 0x1f00001eu;

void scaleFactors(uint32_t flags, int64_t *ax, int64_t *ay) {
    *ax = *ay = 1;
    if (flags & kWorkDecimated4)
        *ax = *ay = 4;
    else if (flags & (kWorkDecimated2 | kWorkHalfSizeBuffer))
        *ax = *ay = 2;
    else if (flags & kWorkDecimatedX)
        *ax = 2;
    else if (flags & kWorkDecimatedY)
        *ay = 2;
}

bool dpmActive(const DecoderContext *ctx) {
    return (tbxSearchOptions(ctx) & SEARCH_DPM_MASK) != 0;
}

// Work image to full image; `unit` is 1 for pixels, 1024 for FixPoints.
void toFull(const DecoderContext *ctx, int64_t *x, int64_t *y, int64_t unit) {
    const ToolboxState &t = ctx->toolbox;
    const uint32_t f = t.workImageFlags;
    const int64_t ox = int64_t{t.workOriginX} * unit, oy = int64_t{t.workOriginY} * unit;
    if (f & kWorkBordered)
        *x -= ox, *y -= oy;
    if (f == kWorkUpsampledWindow)
        *x = *x / 2 + ox, *y = *y / 2 + oy;
    int64_t ax, ay;
    scaleFactors(f, &ax, &ay);
    *x *= ax;
    *y *= ay;
    if (f & kWorkWindow)
        *x += ox, *y += oy;
    if ((f & kWorkDpmHalf) && dpmActive(ctx))
        *x = (*x + unit) * 2, *y = (*y + unit) * 2;
}

// Full image to work image, the exact reverse.
void toWork(const DecoderContext *ctx, int64_t *x, int64_t *y, int64_t unit) {
    const ToolboxState &t = ctx->toolbox;
    const uint32_t f = t.workImageFlags;
    const int64_t ox = int64_t{t.workOriginX} * unit, oy = int64_t{t.workOriginY} * unit;
    if ((f & kWorkDpmHalf) && dpmActive(ctx))
        *x = (*x - 2 * unit) / 2, *y = (*y - 2 * unit) / 2;
    if (f & kWorkWindow)
        *x -= ox, *y -= oy;
    int64_t ax, ay;
    scaleFactors(f, &ax, &ay);
    *x /= ax;
    *y /= ay;
    if (f == kWorkUpsampledWindow)
        *x = (*x - ox) * 2, *y = (*y - oy) * 2;
    if (f & kWorkBordered)
        *x += ox, *y += oy;
}

FoundSymbolEntry *listEntries(DecoderContext *ctx, int32_t list) {
    FoundSymbolList &f = ctx->toolbox.found;
    switch (list) {
    case 0:
        return f.list0;
    case 2:
        return f.list2;
    case 3:
        return f.list3;
    case 4:
        return f.list4;
    case 5:
        return f.list5;
    default:
        return nullptr;
    }
}
const FoundSymbolEntry *listEntries(const DecoderContext *ctx, int32_t list) {
    return listEntries(const_cast<DecoderContext *>(ctx), list);
}

bool sameSymbolBySide(const int32_t *a, const int32_t *b, int i, int j, int32_t percent,
                      bool *guard) {
    const int64_t dx =
        int64_t{(b[2 * i] + int64_t{b[2 * j]}) / 2} - (a[2 * i] + int64_t{a[2 * j]}) / 2;
    const int64_t dy = int64_t{(b[2 * i + 1] + int64_t{b[2 * j + 1]}) / 2} -
                       (a[2 * i + 1] + int64_t{a[2 * j + 1]}) / 2;
    if (dx > 2048 || dx < -2048 || dy > 2048 || dy < -2048) {
        *guard = true;
        return false;
    }
    const int64_t sx = (int64_t{a[2 * j]} - a[2 * i]) + (int64_t{b[2 * j]} - b[2 * i]);
    const int64_t sy =
        (int64_t{a[2 * j + 1]} - a[2 * i + 1]) + (int64_t{b[2 * j + 1]} - b[2 * i + 1]);
    const int64_t left = (dx * dx + dy * dy) * 100;
    if (percent <= 0)
        return false;
    // The right side in 64 bits, exactly wherever it can matter.
    const double approx = static_cast<double>(percent) *
                          (static_cast<double>(sx) * sx + static_cast<double>(sy) * sy);
    if (approx > 4.0e18)
        return true;
    return left < int64_t{percent} * (sx * sx + sy * sy);
}

} // namespace

namespace {

// The band of a coordinate, the last one taking everything beyond. The
// diagonal coordinates x + y and x - y + side (side the image's larger
// side) take bands twice as wide.
int32_t indexBand(const FoundListIndex &x, int64_t v, int32_t wider = 0) {
    if (v < 0)
        return 0;
    const int64_t b = v >> (x.shift + wider);
    return b < kFoundIndexBands ? static_cast<int32_t>(b) : kFoundIndexBands - 1;
}

// List 3's line memories forget what they hold (a reset of the list, a
// decode's start).
void lineMemosForget(FoundLineMemos &m) {
    m.along[0].made = 0;
    m.along[1].made = 0;
}

// Which of a look-up's three polarity rows of the index it reads.
int32_t polarityRow(int32_t polarity) {
    return polarity == -1 ? 0 : polarity == 1 ? 2 : 1;
}

// The polarity rows of word w, from the words they are kept from.
void indexKeepPolarityRows(FoundListIndex &x, int32_t w) {
    const uint64_t always = x.unboxed[w] | ~x.indexed[w];
    const uint64_t other[3] = {x.positive[w], x.positive[w] | x.negative[w], x.negative[w]};
    for (int32_t r = 0; r < 3; ++r) {
        x.admitted[r][w] = ~other[r];
        x.unbanded[r][w] = always & ~other[r];
    }
}

// Bands 16 pixels wide, or wider so that 64 of them span the image.
void indexClear(FoundListIndex &x, int32_t imageSide) {
    std::memset(&x, 0, sizeof x);
    for (int32_t w = 0; w < kFoundIndexWords; ++w)
        indexKeepPolarityRows(x, w);
    x.shift = 4;
    while ((int64_t{kFoundIndexBands} << x.shift) < imageSide && x.shift < 24)
        ++x.shift;
    x.side = imageSide > 0 ? imageSide : 0;
}

void clearBands(FoundIndexBands &bands, int32_t w, uint64_t keep) {
    for (int32_t b = 0; b < kFoundIndexBands; ++b) {
        bands.bits[b][w] &= keep;
        if (bands.bits[b][w] == 0)
            bands.words[b] &= ~(uint32_t{1} << w);
    }
}

void indexRemove(FoundListIndex &x, int32_t e) {
    const uint64_t keep = ~(uint64_t{1} << (e & 63));
    const int32_t w = e >> 6;
    clearBands(x.rows, w, keep);
    clearBands(x.columns, w, keep);
    clearBands(x.sums, w, keep);
    clearBands(x.differences, w, keep);
    x.unboxed[w] &= keep;
    if (x.unboxed[w] == 0)
        x.unboxedWords &= ~(uint32_t{1} << w);
    x.indexed[w] &= keep;
    x.indexedWords &= ~(uint32_t{1} << w);
    x.positive[w] &= keep;
    x.negative[w] &= keep;
}

void setBands(FoundIndexBands &bands, int32_t first, int32_t last, int32_t w, uint64_t bit) {
    for (int32_t b = first; b <= last; ++b) {
        bands.bits[b][w] |= bit;
        bands.words[b] |= uint32_t{1} << w;
    }
}

void indexAdd(FoundListIndex &x, int32_t e, const FoundSymbolEntry &entry) {
    if (x.shift == 0)
        indexClear(x, 0);
    const uint64_t bit = uint64_t{1} << (e & 63);
    const int32_t w = e >> 6;
    x.indexed[w] |= bit;
    if (x.indexed[w] == ~uint64_t{0})
        x.indexedWords |= uint32_t{1} << w;
    if (entry.extra[0] == 1)
        x.positive[w] |= bit;
    else if (entry.extra[0] == -1)
        x.negative[w] |= bit;
    if (!entry.hasBox) {
        x.unboxed[w] |= bit;
        x.unboxedWords |= uint32_t{1} << w;
        return;
    }
    // A point the quadrilateral holds lies within its corners' extent
    // along either axis and either diagonal.
    int64_t sumLo = INT64_MAX, sumHi = INT64_MIN, diffLo = INT64_MAX, diffHi = INT64_MIN;
    for (int32_t k = 0; k < 4; ++k) {
        const int64_t cx = entry.corner[2 * k], cy = entry.corner[2 * k + 1];
        sumLo = std::min(sumLo, cx + cy);
        sumHi = std::max(sumHi, cx + cy);
        diffLo = std::min(diffLo, cx - cy);
        diffHi = std::max(diffHi, cx - cy);
    }
    setBands(x.rows, indexBand(x, entry.box[1]), indexBand(x, entry.box[3]), w, bit);
    setBands(x.columns, indexBand(x, entry.box[0]), indexBand(x, entry.box[2]), w, bit);
    setBands(x.sums, indexBand(x, sumLo, 1), indexBand(x, sumHi, 1), w, bit);
    setBands(x.differences, indexBand(x, diffLo + x.side, 1), indexBand(x, diffHi + x.side, 1), w,
             bit);
}

// Floor of a / b for b > 0.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The spans of the line (axis 0: the row y = line, 1: the column x = line)
// that an entry with the sides' equations holds: within its box, where the
// four products are all positive and where none is. Each product is
// linear along the line, c + s t at the point t, so each keeps one side of
// a point: for s > 0 it is positive from floor(-c / s) + 1 on and not
// positive up to floor(-c / s); for s < 0 positive up to floor((c - 1) /
// -s) and not positive from there + 1 on; for s = 0 everywhere or
// nowhere. Returns the number of spans (0, 1 or 2).
int32_t entrySpans(const FoundSymbolEntry &e, int32_t axis, int32_t line, int32_t lo[2],
                   int32_t hi[2]) {
    if (line < e.box[1 - axis] || line > e.box[3 - axis])
        return 0;
    int64_t posLo = e.box[axis], posHi = e.box[2 + axis];
    int64_t negLo = posLo, negHi = posHi;
    for (int32_t k = 0; k < 4; ++k) {
        const int64_t c =
            int64_t{e.sideOffsets[k]} + int64_t{e.sideSlopes[2 * k + 1 - axis]} * line;
        const int64_t s = e.sideSlopes[2 * k + axis];
        if (s > 0) {
            const int64_t last = floorDiv(-c, s); // the last point not positive
            posLo = std::max(posLo, last + 1);
            negHi = std::min(negHi, last);
        } else if (s < 0) {
            const int64_t last = floorDiv(c - 1, -s); // the last point positive
            posHi = std::min(posHi, last);
            negLo = std::max(negLo, last + 1);
        } else if (c >= 1) {
            negHi = negLo - 1;
        } else {
            posHi = posLo - 1;
        }
    }
    // Within the box (kFoundSideLimit of 0) every bound fits 32 bits.
    int32_t n = 0;
    if (posLo <= posHi) {
        lo[n] = static_cast<int32_t>(posLo);
        hi[n] = static_cast<int32_t>(posHi);
        ++n;
    }
    if (negLo <= negHi) {
        lo[n] = static_cast<int32_t>(negLo);
        hi[n] = static_cast<int32_t>(negHi);
        ++n;
    }
    return n;
}

// Sets the bits lo .. hi of a line's bits, clipped to its extent.
void setLineBits(uint64_t *bits, int32_t extent, int32_t lo, int32_t hi) {
    lo = std::max<int32_t>(lo, 0);
    hi = std::min<int32_t>(hi, extent - 1);
    if (lo > hi)
        return;
    const int32_t first = lo >> 6, last = hi >> 6;
    const uint64_t from = ~uint64_t{0} << (lo & 63);
    const uint64_t upTo = ~uint64_t{0} >> (63 - (hi & 63));
    if (first == last) {
        bits[first] |= from & upTo;
        return;
    }
    bits[first] |= from;
    for (int32_t w = first + 1; w < last; ++w)
        bits[w] = ~uint64_t{0};
    bits[last] |= upTo;
}

// Puts entry e of list 3 into a line's memory: its spans among the bits of
// the look-ups whose polarity admits it, or among the entries tested point
// by point. False when the memory is full.
bool lineMemoTake(FoundLineMemo &m, int32_t axis, const FoundSymbolEntry &q, int32_t e,
                  bool tested) {
    if (tested) {
        if (m.testedCount == kFoundLineTested)
            return false;
        m.tested[m.testedCount++] = static_cast<int16_t>(e);
        return true;
    }
    if (q.extra[0] != 0 && q.extra[0] != -1 && q.extra[0] != 1)
        return true; // no look-up of polarity -1 or 1 admits it
    int32_t lo[2], hi[2];
    const int32_t n = entrySpans(q, axis, m.line, lo, hi);
    for (int32_t r = 0; r < 2; ++r) {
        if (q.extra[0] == (r == 0 ? 1 : -1))
            continue; // recorded for the other polarity
        for (int32_t k = 0; k < n; ++k)
            setLineBits(m.held[r], m.extent, lo[k], hi[k]);
    }
    return true;
}

// The entries the index gives a line's band, below the count, in word w:
// those whose extent across the line reaches the band, those without a
// box and those not recorded through the index.
uint64_t lineCandidates(const FoundListIndex &idx, const uint64_t *bits, int32_t w, int32_t count) {
    uint64_t candidates = bits[w] | idx.unboxed[w] | ~idx.indexed[w];
    if (64 * w + 64 > count)
        candidates &= ~uint64_t{0} >> (64 - (count - 64 * w));
    return candidates;
}

// Makes list 3's memory along a line from the line's candidates (tested
// point by point: those without the sides' equations and those not
// recorded through the index).
[[gnu::noinline]] void lineMemoMake(const DecoderContext *ctx, FoundLineMemo &m, int32_t axis,
                                    int32_t line, int32_t count) {
    const FoundListIndex &idx = ctx->toolbox.found.index3;
    const FoundSymbolEntry *entries = ctx->toolbox.found.list3;
    m.made = 1;
    m.usable = 0;
    m.line = line;
    m.count = count;
    m.extent = std::min<int32_t>(idx.side, kFoundLineBits);
    m.testedCount = 0;
    const size_t words = static_cast<size_t>((m.extent + 63) >> 6);
    std::memset(m.held[0], 0, words * sizeof(uint64_t));
    std::memset(m.held[1], 0, words * sizeof(uint64_t));
    const uint64_t *bits =
        axis == 0 ? idx.rows.bits[indexBand(idx, line)] : idx.columns.bits[indexBand(idx, line)];
    const int32_t used = (count + 63) >> 6;
    for (int32_t w = 0; w < used; ++w) {
        uint64_t candidates = lineCandidates(idx, bits, w, count);
        while (candidates != 0) {
            const int32_t e = 64 * w + __builtin_ctzll(candidates);
            candidates &= candidates - 1;
            const FoundSymbolEntry &q = entries[e];
            const bool tested = q.hasBox != kFoundEntryBoxedWithSides ||
                                !(idx.indexed[w] & (uint64_t{1} << (e & 63)));
            if (!lineMemoTake(m, axis, q, e, tested))
                return;
        }
    }
    m.usable = 1;
}

// After list 3 took entry e in a new slot (its count now e + 1): each
// line's memory made for the list as it stood takes the entry too; the
// others forget.
void lineMemosTake(FoundSymbolList &f, const FoundSymbolEntry &q, int32_t e) {
    for (int32_t axis = 0; axis < 2; ++axis) {
        FoundLineMemo &m = f.lines3.along[axis];
        if (!m.made || !m.usable || m.count != e) {
            m.made = 0;
            continue;
        }
        m.count = e + 1;
        bool tested = false;
        if (q.hasBox == kFoundEntryUnboxed)
            tested = true;
        else if (m.line < q.box[1 - axis] || m.line > q.box[3 - axis])
            continue; // its extent across the line misses it
        else
            tested = q.hasBox != kFoundEntryBoxedWithSides;
        if (!lineMemoTake(m, axis, q, e, tested))
            m.made = 0;
    }
}

} // namespace

void foundEntryFill(FoundSymbolEntry &e, const int32_t corners[8], int32_t extra0, int32_t extra1) {
    std::memcpy(e.corner, corners, sizeof e.corner);
    e.extra[0] = extra0;
    e.extra[1] = extra1;
    // The bounding box answers most point tests at once. A quadrilateral
    // whose corners lie on one line holds, in the corner test, every point
    // of that line: such an entry goes without a box.
    int32_t minX = corners[0], maxX = corners[0], minY = corners[1], maxY = corners[1];
    for (int k = 1; k < 4; ++k) {
        minX = std::min(minX, corners[2 * k]);
        maxX = std::max(maxX, corners[2 * k]);
        minY = std::min(minY, corners[2 * k + 1]);
        maxY = std::max(maxY, corners[2 * k + 1]);
    }
    bool collinear = true;
    const int64_t ax = int64_t{corners[2]} - corners[0], ay = int64_t{corners[3]} - corners[1];
    for (int k = 2; k < 4 && collinear; ++k) {
        const int64_t bx = int64_t{corners[2 * k]} - corners[0];
        const int64_t by = int64_t{corners[2 * k + 1]} - corners[1];
        collinear = ax * by - ay * bx == 0;
    }
    if (collinear && ax == 0 && ay == 0) {
        // The first two corners coincide: the others decide the line.
        const int64_t bx = int64_t{corners[4]} - corners[0], by = int64_t{corners[5]} - corners[1];
        const int64_t cx = int64_t{corners[6]} - corners[0], cy = int64_t{corners[7]} - corners[1];
        collinear = bx * cy - by * cx == 0;
    }
    e.hasBox = collinear ? kFoundEntryUnboxed : kFoundEntryBoxed;
    e.box[0] = minX;
    e.box[1] = minY;
    e.box[2] = maxX;
    e.box[3] = maxY;
    // The sides' equations, for the entries small enough that the point
    // test may read them in 16 and 32 bits (a point of the box lies within
    // the corners' extent).
    std::memset(e.sideSlopes, 0, sizeof e.sideSlopes);
    std::memset(e.sideOffsets, 0, sizeof e.sideOffsets);
    if (collinear || minX < -kFoundSideLimit || maxX > kFoundSideLimit || minY < -kFoundSideLimit ||
        maxY > kFoundSideLimit)
        return;
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) & 3;
        const int32_t x0 = corners[2 * k], y0 = corners[2 * k + 1];
        const int32_t x1 = corners[2 * n], y1 = corners[2 * n + 1];
        e.sideSlopes[2 * k] = static_cast<int16_t>(y0 - y1);
        e.sideSlopes[2 * k + 1] = static_cast<int16_t>(x1 - x0);
        e.sideOffsets[k] = x0 * y1 - y0 * x1;
    }
    e.hasBox = kFoundEntryBoxedWithSides;
}

void foundListRecord(DecoderContext *ctx, int32_t list, const int32_t corners[8], int32_t extra0,
                     int32_t extra1) {
    FoundSymbolEntry *entries = listEntries(ctx, list);
    const int32_t cap = foundListCapacity(list);
    if (entries == nullptr || cap == 0)
        return;
    int32_t &count = ctx->toolbox.found.count[list];
    if (count < 0)
        count = 0;
    if (count > cap - 1)
        count = cap - 1;
    foundEntryFill(entries[count], corners, extra0, extra1);
    if (list == 3) {
        FoundListIndex &x = ctx->toolbox.found.index3;
        indexRemove(x, count);
        indexAdd(x, count, entries[count]);
        indexKeepPolarityRows(x, count >> 6);
        // A new slot joins the lines' memories; the last slot of a full
        // list, taken again and again, lies beyond the count that look-ups
        // read and changes nothing they see.
        if (count < cap - 1)
            lineMemosTake(ctx->toolbox.found, entries[count], count);
    }
    if (count < cap - 1)
        ++count;
}

int32_t foundListCapacity(int32_t list) {
    switch (list) {
    case 0:
        return kFoundList0Capacity;
    case 2:
        return kFoundList2Capacity;
    case 3:
        return kFoundList3Capacity;
    case 4:
        return kFoundList4Capacity;
    case 5:
        return kFoundList5Capacity;
    default:
        return 0;
    }
}

void uiiyct00(const DecoderContext *ctx, int32_t *point) {
    int64_t x = point[0], y = point[1];
    toFull(ctx, &x, &y, 1);
    point[0] = clamp32(x);
    point[1] = clamp32(y);
}

void mapPointToWorkImage(DecoderContext *ctx, int32_t *point) {
    int64_t x = point[0], y = point[1];
    toWork(ctx, &x, &y, 1);
    point[0] = clamp32(x);
    point[1] = clamp32(y);
}

int32_t uiiyts00(DecoderContext *ctx, int32_t x, int32_t y, int32_t margin) {
    int32_t p[2] = {x, y};
    mapPointToWorkImage(ctx, p);
    const ImageView img = tbxCurrentImage(ctx);
    return (p[0] < margin || p[0] >= img.width - margin || p[1] < margin ||
            p[1] >= img.height - margin)
               ? 1
               : 0;
}

namespace {

// Whether entry q of the list holds the full-image point p: list 3's
// entries only for the polarity they were recorded in; with
// `deliveredOnly` not an area of an attempt that failed.
bool listEntryHolds(const DecoderContext *ctx, int32_t list, const FoundSymbolEntry &q,
                    const int32_t p[2], bool deliveredOnly) {
    if (list == 3 && q.extra[0] != 0 && q.extra[0] != ctx->linear.polarity)
        return false;
    if (deliveredOnly && q.extra[0] == 0 && q.extra[1] == 0)
        return false;
    return foundEntryHolds(q, p[0], p[1]);
}

// The look-up of polarity -1 or 1 at the point t of the memory's line (p
// the point in full-image pixels): -1 beyond the line's bits.
int32_t lineMemoHolds(const DecoderContext *ctx, const FoundLineMemo &m, int32_t polarity,
                      int32_t t, const int32_t p[2]) {
    if (t < 0 || t >= m.extent)
        return -1;
    if ((m.held[polarity == 1 ? 1 : 0][t >> 6] >> (t & 63)) & 1)
        return 1;
    const FoundSymbolEntry *entries = ctx->toolbox.found.list3;
    for (int32_t k = 0; k < m.testedCount; ++k)
        if (listEntryHolds(ctx, 3, entries[m.tested[k]], p, false))
            return 1;
    return 0;
}

// Whether a line's memory holds list 3 as it stands (`count` entries)
// along the line.
inline bool lineMemoServes(const FoundLineMemo &m, int32_t line, int32_t count) {
    return m.line == line && m.count == count && m.made;
}

// Makes the memory along a line once the look-ups that met it (`met`) are
// at least a quarter as many as the index gives the line candidates: a
// scan line's look-ups come along one line, and each candidate costs a
// memory about as much as a look-up through the index saves, which most
// lines repay several times over. Returns 1 or 0 from the memory made, -1
// where none serves.
[[gnu::noinline]] int32_t lineMemoTry(const DecoderContext *ctx, int32_t axis, int32_t met,
                                      int32_t count, const int32_t p[2]) {
    const FoundListIndex &idx = ctx->toolbox.found.index3;
    const int32_t line = p[1 - axis];
    const uint64_t *bits =
        axis == 0 ? idx.rows.bits[indexBand(idx, line)] : idx.columns.bits[indexBand(idx, line)];
    int32_t candidates = 0;
    for (int32_t w = 0; w < (count + 63) >> 6; ++w)
        candidates += __builtin_popcountll(lineCandidates(idx, bits, w, count));
    if (4 * met < candidates)
        return -1;
    FoundLineMemo &m = ctx->toolbox.found.lines3.along[axis];
    lineMemoMake(ctx, m, axis, line, count);
    return m.usable ? lineMemoHolds(ctx, m, ctx->linear.polarity, p[axis], p) : -1;
}

// List 3's look-up of polarity -1 or 1 from the memory of the point's row
// or column: 1 or 0 from a memory, -1 where no memory serves. A line is
// weighed for a memory after every kFoundLineMemoAfter look-ups that met
// it, counted as below.
constexpr int32_t kFoundLineMemoAfter = 8;
inline int32_t lineMemoLookUp(const DecoderContext *ctx, int32_t count, const int32_t p[2]) {
    FoundLineMemos &lines = ctx->toolbox.found.lines3;
    const int32_t x = p[0], y = p[1];
    if (lineMemoServes(lines.along[0], y, count))
        return lines.along[0].usable
                   ? lineMemoHolds(ctx, lines.along[0], ctx->linear.polarity, x, p)
                   : -1;
    if (lineMemoServes(lines.along[1], x, count))
        return lines.along[1].usable
                   ? lineMemoHolds(ctx, lines.along[1], ctx->linear.polarity, y, p)
                   : -1;
    // Per axis the line most look-ups met of late: one met again counts
    // up, another counts down and takes its place at none (a look-up off
    // a scan line, such as a candidate's own look at its edge, leaves the
    // line's count standing).
    for (int32_t axis = 0; axis < 2; ++axis) {
        int32_t &line = axis == 0 ? lines.lastY : lines.lastX;
        int32_t &met = lines.run[axis];
        if (p[1 - axis] == line) {
            ++met;
            if (met % kFoundLineMemoAfter == 0)
                return lineMemoTry(ctx, axis, met, count, p);
        } else if (met > 0) {
            --met;
        } else {
            line = p[1 - axis];
            met = 1;
        }
    }
    return -1;
}

// 1 when the work-image point lies inside a quadrilateral of the list;
// with `deliveredOnly` list 0's areas of attempts that failed (recorded
// without a symbology) do not count.
// The look-up in a list of `count` entries (1 .. capacity), kept out of
// line: most look-ups meet an empty list and return before its set-up.
[[gnu::noinline]] int32_t pointInEntries(const DecoderContext *ctx, int32_t list, int32_t count,
                                         int32_t x, int32_t y, bool deliveredOnly) {
    int32_t p[2] = {x, y};
    // On the caller's own image (no work-image flags) the point is already
    // in full-image pixels.
    if (ctx->toolbox.workImageFlags != 0)
        uiiyct00(ctx, p);
    const FoundSymbolEntry *entries = listEntries(ctx, list);
    if (list == 3 && ctx->toolbox.found.index3.shift != 0) {
        // A scan line's look-ups come along one row or column: the memory
        // of that line answers them while list 3 stands.
        if (!deliveredOnly && (ctx->linear.polarity == 1 || ctx->linear.polarity == -1)) {
            const int32_t held = lineMemoLookUp(ctx, count, p);
            if (held >= 0)
                return held;
        }
        // Only the entries whose extents reach the point's four bands,
        // those without a box and those written in place of a recording can
        // hold it (with nothing recorded yet, every band is empty); those
        // recorded for the other polarity cannot. An index never cleared
        // (a context not yet through a decode's start) leaves the walk.
        const FoundListIndex &idx = ctx->toolbox.found.index3;
        const int32_t polarityRowIndex = polarityRow(ctx->linear.polarity);
        const uint64_t *admitted = idx.admitted[polarityRowIndex];
        const uint64_t *unbanded = idx.unbanded[polarityRowIndex];
        const int64_t px = p[0], py = p[1];
        const int32_t rb = indexBand(idx, py), cb = indexBand(idx, px);
        const int32_t sb = indexBand(idx, px + py, 1), db = indexBand(idx, px - py + idx.side, 1);
        const uint64_t *row = idx.rows.bits[rb];
        const uint64_t *column = idx.columns.bits[cb];
        const uint64_t *sum = idx.sums.bits[sb];
        const uint64_t *difference = idx.differences.bits[db];
        // The words below the count whose entries may hold the point.
        const int32_t used = (count + 63) >> 6;
        uint32_t words = (idx.rows.words[rb] & idx.columns.words[cb] & idx.sums.words[sb] &
                          idx.differences.words[db]) |
                         idx.unboxedWords | ~idx.indexedWords;
        if (used < 32)
            words &= (uint32_t{1} << used) - 1;
        while (words != 0) {
            const int32_t w = __builtin_ctz(words);
            words &= words - 1;
            uint64_t bits =
                (row[w] & column[w] & sum[w] & difference[w] & admitted[w]) | unbanded[w];
            while (bits != 0) {
                const int32_t e = 64 * w + __builtin_ctzll(bits);
                bits &= bits - 1;
                if (e >= count)
                    break;
                if (listEntryHolds(ctx, list, entries[e], p, deliveredOnly))
                    return 1;
            }
        }
        return 0;
    }
    for (int32_t e = 0; e < count; ++e)
        if (listEntryHolds(ctx, list, entries[e], p, deliveredOnly))
            return 1;
    return 0;
}

inline int32_t pointInList(const DecoderContext *ctx, int32_t list, int32_t x, int32_t y,
                           bool deliveredOnly) {
    if (foundListCapacity(list) == 0)
        list = 0;
    int32_t count = ctx->toolbox.found.count[list];
    const int32_t cap = foundListCapacity(list);
    if (count > cap)
        count = cap;
    if (count <= 0)
        return 0; // an empty list holds no point: no need to map it
    return pointInEntries(ctx, list, count, x, y, deliveredOnly);
}

} // namespace

bool foundEntryHoldsByCorners(const FoundSymbolEntry &q, int32_t x, int32_t y) {
    int positive = 0, nonPositive = 0;
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) & 3;
        const int64_t cross = (int64_t{q.corner[2 * k]} - x) * (int64_t{q.corner[2 * n + 1]} - y) -
                              (int64_t{q.corner[2 * k + 1]} - y) * (int64_t{q.corner[2 * n]} - x);
        if (cross >= 1)
            ++positive;
        else
            ++nonPositive;
    }
    return positive == 4 || nonPositive == 4;
}

int32_t uiiyet00(const DecoderContext *ctx, int32_t list, int32_t x, int32_t y) {
    return pointInList(ctx, list, x, y, false);
}

int32_t foundSymbolAt(const DecoderContext *ctx, int32_t x, int32_t y) {
    return pointInList(ctx, 0, x, y, true);
}

void uiiyla00(DecoderContext *ctx, int32_t list) {
    if (foundListCapacity(list) != 0)
        ctx->toolbox.found.count[list] = 0;
    if (list == 3) {
        lineMemosForget(ctx->toolbox.found.lines3);
        indexClear(ctx->toolbox.found.index3,
                   ctx->toolbox.fullImageWidth > ctx->toolbox.fullImageHeight
                       ? ctx->toolbox.fullImageWidth
                       : ctx->toolbox.fullImageHeight);
    }
}

void uiiyae00(DecoderContext *ctx, const SymbolQuad *quad, uint32_t symbology, int32_t shortfall) {
    DecodeResult &r = ctx->result;
    ResultGeometry &g = ctx->toolbox.geometry;
    if (symbology == SYM_DATAMATRIX && (r.resultFlags & 1) && g.rows < g.columns) {
        const int32_t t = g.rows;
        g.rows = g.columns;
        g.columns = t;
    }
    for (int k = 0; k < 4; ++k) {
        r.corners[k][0] = fixRound(quad->corner[k].x);
        r.corners[k][1] = fixRound(quad->corner[k].y);
    }
    const int32_t vs = tbxVerifyStandard(ctx);
    if ((vs == 1 || vs == 2) &&
        (symbology == SYM_DATAMATRIX || symbology == SYM_QRCODE || symbology == SYM_MICROQR)) {
        for (int k = 0; k < 4; ++k) {
            ctx->toolbox.gradingQuad[2 * k] = quad->corner[k].x;
            ctx->toolbox.gradingQuad[2 * k + 1] = quad->corner[k].y;
        }
    }
    const FixPoint *c = quad->corner;
    const int32_t s0 = fxmtgt04(c[0].x, c[0].y, c[1].x, c[1].y, 6);
    const int32_t s1 = fxmtgt04(c[1].x, c[1].y, c[2].x, c[2].y, 6);
    const int32_t s2 = fxmtgt04(c[3].x, c[3].y, c[2].x, c[2].y, 6);
    const int32_t s3 = fxmtgt04(c[0].x, c[0].y, c[3].x, c[3].y, 6);
    const int64_t across = int64_t{s0} + s2, down = int64_t{s1} + s3;
    if (symbology == SYM_PDF417 || symbology == SYM_MICROPDF) {
        const int64_t den = 17 * int64_t{g.columns} + 68;
        g.moduleSize = den > 0 ? clamp32((across * 10 / den + 16) >> 5) : 0;
    } else {
        // A module count at or below the shortfall gives no module size.
        const int64_t rows = int64_t{g.rows} - shortfall, cols = int64_t{g.columns} - shortfall;
        g.moduleSize =
            (rows > 0 && cols > 0) ? clamp32(((down / rows + across / cols) * 10 + 32) >> 6) : 0;
    }
    r.width = clamp32((across * 10) >> 5);
    r.height = clamp32((down * 10) >> 5);
    g.sides[0] = s0 >> 4;
    g.sides[1] = s1 >> 4;
    g.sides[2] = s2 >> 4;
    g.sides[3] = s3 >> 4;
    if (ctx->linear.polarity == -1)
        r.resultFlags |= 2;
    if ((ctx->settings.generalOptions & 8u) && symbology == SYM_QRCODE && g.altCorners[0].x > 0 &&
        g.altCorners[0].y > 0) {
        for (int k = 0; k < 4; ++k) {
            r.corners[k][0] = fixRound(g.altCorners[k].x);
            r.corners[k][1] = fixRound(g.altCorners[k].y);
        }
    }
}

void uiiyeQ00(DecoderContext *ctx, int32_t type) {
    if (type < 0 || type > 5)
        return;
    ToolboxState &t = ctx->toolbox;
    DecodeResult &r = ctx->result;
    ResultGeometry &g = t.geometry;
    const uint32_t f = t.workImageFlags;
    const int32_t vs = tbxVerifyStandard(ctx);
    const bool grading = vs == 1 || vs == 2;
    if (type != 0 && (f & (kScaleBits | kWorkWindow)))
        return;
    auto forEachCorner = [&](auto fn) {
        for (int k = 0; k < 4; ++k) {
            fn(r.corners[k][0], r.corners[k][1], int64_t{1});
            if (grading)
                fn(t.gradingQuad[2 * k], t.gradingQuad[2 * k + 1], int64_t{1024});
        }
    };
    const int64_t ox = t.workOriginX, oy = t.workOriginY;
    if (type == 0 && (f & kWorkBordered))
        forEachCorner([&](int32_t &x, int32_t &y, int64_t u) {
            x = clamp32(x - ox * u);
            y = clamp32(y - oy * u);
        });
    if (f & kScaleBits) {
        int64_t ax, ay;
        scaleFactors(f, &ax, &ay);
        forEachCorner([&](int32_t &x, int32_t &y, int64_t) {
            x = clamp32(x * ax);
            y = clamp32(y * ay);
        });
        r.width = clamp32(r.width * ax);
        r.height = clamp32(r.height * ay);
        g.moduleSize =
            ax == ay ? clamp32(g.moduleSize * ax) : clamp32(int64_t{g.moduleSize} * 3 / 2);
    }
    if (f & kWorkWindow)
        forEachCorner([&](int32_t &x, int32_t &y, int64_t u) {
            x = clamp32(x + ox * u);
            y = clamp32(y + oy * u);
        });
    if (f == kWorkUpsampledWindow)
        forEachCorner([&](int32_t &x, int32_t &y, int64_t u) {
            x = clamp32(x / 2 + ox * u);
            y = clamp32(y / 2 + oy * u);
        });
    if (type == 0 && (f & kWorkDpmHalf)) {
        forEachCorner([&](int32_t &x, int32_t &y, int64_t u) {
            x = clamp32((int64_t{x} + u) * 2);
            y = clamp32((int64_t{y} + u) * 2);
        });
        r.width = clamp32(int64_t{r.width} * 2);
        r.height = clamp32(int64_t{r.height} * 2);
        g.moduleSize = clamp32(int64_t{g.moduleSize} * 2);
    }

    const int32_t list = type <= 1 ? 0 : type;
    int32_t corners[8];
    int32_t extra0 = 0, extra1 = 0;
    foundGrownQuad(ctx, type, corners, &extra0, &extra1);
    foundListRecord(ctx, list, corners, extra0, extra1);
}

void foundGrownQuad(const DecoderContext *ctx, int32_t type, int32_t corners[8], int32_t *extra0Out,
                    int32_t *extra1Out) {
    const DecodeResult &r = ctx->result;
    const ResultGeometry &g = ctx->toolbox.geometry;
    // The quadrilateral grown by a margin.
    const int32_t list = type <= 1 ? 0 : type;
    UnitVector d[4] = {};
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) & 3;
        fxmtgt00(&d[k], r.corners[k][0], r.corners[k][1], r.corners[n][0], r.corners[n][1]);
    }
    int64_t along = 12, across = 12;
    int32_t extra0 = 0, extra1 = 0;
    if (list == 0) {
        if (r.symbology & kMatrixSymbologies) {
            along = across = int64_t{g.moduleSize} * 3 / 20 + 1;
        } else {
            along = 12;
            across = (r.symbology & (SYM_PDF417 | SYM_CCC)) ? 24 : 12;
        }
        if (type == 0) {
            extra0 = static_cast<int32_t>(r.symbology);
            extra1 = static_cast<int32_t>(r.symbologyEx);
        }
    } else if (list == 3) {
        extra0 = ctx->linear.polarity;
        along = across =
            (ctx->settings.edgeThresholdLevel != 0 && extra0 != 0) ? ctx->tuning.tuning[7] : 0;
    }
    const int64_t tt = along, dd = across;
    int64_t grow[4][2];
    for (int axis = 0; axis < 2; ++axis) {
        auto v = [&](int k) { return int64_t{axis == 0 ? d[k].x : d[k].y}; };
        grow[0][axis] = (dd * v(3) - tt * v(0)) >> 10;
        grow[1][axis] = (tt * v(0) - dd * v(1)) >> 10;
        grow[2][axis] = (dd * v(1) - tt * v(2)) >> 10;
        grow[3][axis] = (tt * v(2) - dd * v(3)) >> 10;
    }
    for (int k = 0; k < 4; ++k) {
        corners[2 * k] = clamp32(r.corners[k][0] + grow[k][0]);
        corners[2 * k + 1] = clamp32(r.corners[k][1] + grow[k][1]);
    }
    *extra0Out = extra0;
    *extra1Out = extra1;
}

int32_t uiiycd00(const int32_t *quadA, const int32_t *quadB, int32_t percent) {
    bool guard = false;
    if (sameSymbolBySide(quadA, quadB, 0, 3, percent, &guard))
        return 1;
    if (guard)
        return 0;
    return sameSymbolBySide(quadA, quadB, 1, 2, percent, &guard) ? 1 : 0;
}

int32_t foundQuadsSameTurned(const int32_t *quadA, const int32_t *quadB, int32_t percent) {
    int32_t turned[8];
    for (int k = 0; k < 4; ++k) {
        turned[2 * k] = quadB[2 * ((k + 2) & 3)];
        turned[2 * k + 1] = quadB[2 * ((k + 2) & 3) + 1];
    }
    // Both sides must meet their turned counterparts: one side alone would
    // join two symbols standing end to end.
    bool guard = false;
    return sameSymbolBySide(quadA, turned, 0, 3, percent, &guard) &&
                   sameSymbolBySide(quadA, turned, 1, 2, percent, &guard)
               ? 1
               : 0;
}

void uiiyeb00(const DecoderContext *ctx, int32_t *min, int32_t *max, const SymbolQuad *quad,
              const int32_t *pixelQuad) {
    const ImageView img = tbxCurrentImage(ctx);
    min[0] = img.width;
    min[1] = img.height;
    max[0] = max[1] = 0;
    auto fold = [&](int32_t x, int32_t y) {
        if (x < min[0])
            min[0] = x;
        if (y < min[1])
            min[1] = y;
        if (x > max[0])
            max[0] = x;
        if (y > max[1])
            max[1] = y;
    };
    if (quad != nullptr) {
        for (const FixPoint &c : quad->corner)
            fold(fixRound(c.x), fixRound(c.y));
    } else if (pixelQuad != nullptr) {
        for (int k = 0; k < 4; ++k)
            fold(pixelQuad[2 * k], pixelQuad[2 * k + 1]);
    } else {
        min[0] = min[1] = 0;
    }
}

int uiiyop00(const void *a, const void *b) {
    const int32_t x = *static_cast<const int32_t *>(a), y = *static_cast<const int32_t *>(b);
    return (x > y) - (x < y);
}

// Hooks of the decoder shell.

int32_t toolbox_foundCount(const DecoderContext *ctx, int32_t list) {
    return foundListCapacity(list) != 0 ? ctx->toolbox.found.count[list] : 0;
}

int32_t toolbox_foundEntry(const DecoderContext *ctx, int32_t list, int32_t index, int32_t quad[8],
                           uint32_t *symbology, uint32_t *symbologyEx) {
    const FoundSymbolEntry *entries = listEntries(ctx, list);
    if (entries == nullptr || index < 0 || index >= ctx->toolbox.found.count[list] ||
        index >= foundListCapacity(list))
        return -1;
    std::memcpy(quad, entries[index].corner, sizeof entries[index].corner);
    if (symbology)
        *symbology = static_cast<uint32_t>(entries[index].extra[0]);
    if (symbologyEx)
        *symbologyEx = static_cast<uint32_t>(entries[index].extra[1]);
    return 0;
}

void toolbox_beginDecode(DecoderContext *ctx) {
    ToolboxState &t = ctx->toolbox;
    t.workImageFlags = 0;
    t.workOriginX = t.workOriginY = 0;
    std::memset(t.found.count, 0, sizeof t.found.count);
    const ImageDesc &im = ctx->settings.image;
    t.fullImagePixels = im.pixels;
    t.fullImageWidth = im.width;
    t.fullImageHeight = im.height;
    t.fullImageLineDelta = im.lineDelta;
    t.workSave = WorkImageSave{};
    indexClear(t.found.index3, im.width > im.height ? im.width : im.height);
    lineMemosForget(t.found.lines3);
}

void toolbox_endDecode(DecoderContext *ctx) {
    ctx->toolbox.workSave = WorkImageSave{};
    ctx->toolbox.workImageFlags = 0;
    ctx->toolbox.workOriginX = ctx->toolbox.workOriginY = 0;
}

void toolbox_clearSymbolCounters(DecoderContext *ctx) {
    std::memset(&ctx->toolbox.geometry, 0, sizeof ctx->toolbox.geometry);
}

void toolbox_setOriginalImagePointer(DecoderContext *ctx, uint8_t *pixels) {
    ctx->toolbox.fullImagePixels = pixels;
}

int32_t toolbox_resultGrid(const DecoderContext *ctx) {
    const ResultGeometry &g = ctx->toolbox.geometry;
    return static_cast<int32_t>(static_cast<uint32_t>(g.columns) +
                                (static_cast<uint32_t>(g.rows) << 16));
}

uint32_t toolbox_workImageFlags(const DecoderContext *ctx) {
    return ctx->toolbox.workImageFlags;
}

int32_t toolbox_quietZoneProbe(DecoderContext *ctx, const int32_t from[2], const int32_t to[2]) {
    // The points come in full-image FixPoints: probe them on the work image.
    int64_t x0 = from[0], y0 = from[1], x1 = to[0], y1 = to[1];
    toWork(ctx, &x0, &y0, 1024);
    toWork(ctx, &x1, &y1, 1024);
    UnitVector u{0, 0};
    const int32_t len = fxmtgt01(&u, clamp32(x0), clamp32(y0), clamp32(x1), clamp32(y1), 10);
    if (len <= 0)
        return 0;
    EdgeProbe p{};
    lctd2pb0(&p, u.x, u.y, len, 1, 3, ctx->toolbox.refEdgeStrength);
    p.startX = clamp32(x0);
    p.startY = clamp32(y0);
    const int32_t n = poeeEg01(ctx, &p, 0, 2);
    if (n == kProbeOutside)
        return -99;
    if (n < 1)
        return 0;
    return patternContinuesAlongProbe(ctx, u.x, u.y, p.startX, p.startY) ? 1 : 0;
}
