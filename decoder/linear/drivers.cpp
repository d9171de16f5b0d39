// Scan-line drivers: the 17-line read of a quadrilateral (and of its
// enlarged copy), and the region path's start search and line decode.
#include "databar/databar_api.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/work_image.h"
#include "linear/engine.h"
#include "linear/neighbours.h"
#include "linear/profile.h"

// Reads a linear symbol along scan lines laid across it. The two quadrilateral drivers place their
// lines with quadLines and lineAt, have sml1dc00 sample a line into toolbox slots 0 and 1, try
// slot 1 before slot 0, and finish on enough complete reads or on votes gathered over the lines.
// The region path handles one line in two calls: cd1gsd00 comes first, because it stores the
// locator id and module estimates and hands out the side, start result and end offsets that
// cd1dcd01 decodes with. Both paths meet in decodeSlot, which picks the decoder from the shared
// lin.locatorId.
const int32_t upcEndGuardOffsets[3] = {59, 43, 33};

namespace {

// Bits 19 and 20, the positions that dtbreo00 tests as kOmni and kStacked; the three DataBar masks
// here must stay in step with the constants beside that function.
constexpr uint32_t kDataBarOmniStacked = 0x180000u;
constexpr uint32_t kDataBarExpanded = 0xc00000u;
// Bits 19 to 23: the two masks above plus bit 21, which dtbreo00 tests as kLimited.
constexpr uint32_t kDataBarAll = 0xf80000u;
constexpr uint32_t kUpcAOrEan13 = 0x28000u;
// Tested against activeSymbologyOptions, not against activeSymbologyMask like the masks above.
constexpr uint32_t kUpcESegmentCheck = 0x10000000u;

// The sum is formed in 64 bits so that two large estimates cannot overflow; an odd sum loses its
// half, so 25 and 30 give 27.
int32_t mean2(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) + b) / 2);
}

// Copies the last `elements` elements of `from` reversed into `to`, with
// edge k = edge n - edge (n - k), so that edge 0 = 0.
void reverseTail(const ProbeEdgeSlot &from, ProbeEdgeSlot &to, int32_t elements) {
    // The result is measured back from the last edge, so the light before the first edge drops
    // out: edges 5, 15, 25, 45 become 0, 20, 30, 40. `to.count` is left alone, and the caller sets
    // it.
    const int32_t n = from.count;
    // Without this limit the index n - k would run below the first edge of a short list.
    if (elements > n)
        elements = n;
    for (int32_t k = 0; k <= elements; ++k)
        to.edges[k] = from.edges[n] - from.edges[n - k];
    for (int32_t k = 0; k < elements; ++k)
        to.widths[k] = from.widths[n - 1 - k];
}

int32_t timeStop(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0 ? kLinearStop : 0;
}

// The decoder is looked up at each call from lin.locatorId, so a change of id just before the call
// (widenUpcE, slot0UpcE, cd1gsd00) changes who reads the slot. Edges and widths move by the same
// offset, which keeps edge k at the start of element k; the first edge handed over need not be 0.
int32_t decodeSlot(DecoderContext *ctx, int32_t slotNo, ProbeEdgeSlot &slot, int32_t offset,
                   int32_t count, int32_t direction) {
    LinearDecodeFn decode = linear_decodeSlot(ctx, ctx->linear.locatorId);
    if (decode == nullptr || count <= 0)
        return kLinearNothing;
    return decode(ctx, slotNo, slot.edges + offset, slot.widths + offset, count, direction);
}

// Slot-1 element threshold of the 17-line drivers.
int32_t slot1Threshold(const DecoderContext *ctx) {
    // Callers test with "greater than", so a threshold of 15 lets a line of 16 elements through,
    // and 23 needs 24.
    const DecoderSettings &st = ctx->settings;
    switch (ctx->linear.locatorId) {
    case LinInterleaved2of5:
        return st.i2of5Lengths <= 3 ? 15 : 23;
    case LinIata2of5:
        return st.minimumLengths[MINLEN_IATA2OF5] == 1 ? 15 : 23;
    case LinCodabar:
        return st.minimumLengths[MINLEN_CODABAR] < 4 ? 21 : 23;
    default:
        return 23;
    }
}

// The DataBar fallback after a decode slot found nothing: 0 decoded, 999
// stop, else nothing.
int32_t dataBarFallback(DecoderContext *ctx, int32_t slotNo, int32_t index) {
    // `index` is the locator id the drivers noted before they ran the decoder, so the choice below
    // does not depend on what lin.locatorId holds afterwards.
    const uint32_t bits = ctx->active.activeSymbologyMask & kDataBarAll;
    const int32_t count = ctx->toolbox.slots[slotNo].count;
    // 23 elements is also the least at which dtbreo00 tries one of its forms, the stacked one.
    if (bits == 0 || (index != LinInterleaved2of5 && index != LinUpcE) || count < 23 || count > 69)
        return -1;
    return dtbreo00(ctx, slotNo, bits, nullptr);
}

struct QuadLines {
    FixPoint a0, b0, dA, dB;
    int32_t h;
};

QuadLines quadLines(const DecoderContext *ctx) {
    const int32_t(*P)[2] = ctx->result.corners;
    QuadLines q{};
    UnitVector scratch{0, 0};
    // Just the returned lengths matter in these two calls; the direction written to `scratch` is
    // not used.
    const int32_t s01 = fxmtgt00(&scratch, P[0][0], P[0][1], P[1][0], P[1][1]);
    const int32_t s32 = fxmtgt00(&scratch, P[3][0], P[3][1], P[2][0], P[2][1]);
    q.h = s01 < s32 ? s01 : s32;
    UnitVector u{0, 0};
    // The corner sums are twice the midpoints of sides 0-3 and 1-2; doubling both points leaves
    // the direction between them unchanged, and no half pixel is lost.
    fxmtgt00(&u, wrapAdd(P[0][0], P[3][0]), wrapAdd(P[0][1], P[3][1]), wrapAdd(P[1][0], P[2][0]),
             wrapAdd(P[1][1], P[2][1]));
    q.dA.x = static_cast<int32_t>((static_cast<int64_t>(P[3][0]) - P[0][0]) * 1024 / 9);
    q.dA.y = static_cast<int32_t>((static_cast<int64_t>(P[3][1]) - P[0][1]) * 1024 / 9);
    q.dB.x = static_cast<int32_t>((static_cast<int64_t>(P[2][0]) - P[1][0]) * 1024 / 9);
    q.dB.y = static_cast<int32_t>((static_cast<int64_t>(P[2][1]) - P[1][1]) * 1024 / 9);
    // Lines start and end six samples outside the quadrilateral, so that they cross the outer
    // edges of the end bars. At a sampling step of 2 that is 12 pixels; `u` carries the factor
    // 1024 itself.
    const int64_t out = 6 * static_cast<int64_t>(ctx->linear.samplingStep);
    q.a0.x = static_cast<int32_t>(static_cast<int64_t>(P[0][0]) * 1024 - out * u.x + q.dA.x / 2);
    q.a0.y = static_cast<int32_t>(static_cast<int64_t>(P[0][1]) * 1024 - out * u.y + q.dA.y / 2);
    q.b0.x = static_cast<int32_t>(static_cast<int64_t>(P[1][0]) * 1024 + out * u.x + q.dB.x / 2);
    q.b0.y = static_cast<int32_t>(static_cast<int64_t>(P[1][1]) * 1024 + out * u.y + q.dB.y / 2);
    return q;
}

// Start and end of line i (lines 9..16 lie midway between lines 0..8).
void lineAt(const QuadLines &q, int32_t i, FixPoint &a, FixPoint &b) {
    const int64_t steps2 = i < 9 ? 2 * i : 2 * (i - 9) + 1; // half steps
    a.x = static_cast<int32_t>(q.a0.x + steps2 * q.dA.x / 2);
    a.y = static_cast<int32_t>(q.a0.y + steps2 * q.dA.y / 2);
    b.x = static_cast<int32_t>(q.b0.x + steps2 * q.dB.x / 2);
    b.y = static_cast<int32_t>(q.b0.y + steps2 * q.dB.y / 2);
}

// The drivers call this once, before their first line, so a locator id that moves to LinUpcEan
// later in the read does not change the number of reads asked for.
int32_t requiredReads(const DecoderContext *ctx) {
    const int32_t level = ctx->settings.securityLevel;
    if (level == 11)
        return 3;
    if (level == 12)
        return 4;
    return ctx->linear.locatorId == LinUpcEan ? 3 : 2;
}

// Line end points rounded to pixels and clamped into the image.
void linePixels(const DecoderContext *ctx, const FixPoint &a, const FixPoint &b, int32_t pa[2],
                int32_t pb[2]) {
    pa[0] = fixRound(a.x);
    pa[1] = fixRound(a.y);
    pb[0] = fixRound(b.x);
    pb[1] = fixRound(b.y);
    // The lines reach beyond the quadrilateral, so near the image border an end can fall outside
    // the image that is sampled.
    const ImageView img = tbxCurrentImage(ctx);
    sml1es00(pa, pb, img.width, img.height);
}

// The contrast retake condition of the 17-line drivers.
bool wantsDarkRetake(DecoderContext *ctx) {
    // Asks for a second sampling of lines with many elements and a wide grey range (above 160 down
    // to 49 or less). uil1vp00 stands last so that it runs just when the cheaper tests have
    // passed.
    const LinearState &lin = ctx->linear;
    const ProbeEdgeSlot *sl = ctx->toolbox.slots;
    const int32_t id = lin.locatorId;
    return sl[1].count > 20 && (id == LinCode128 || id == LinCode93 || id == LinUpcEan) &&
           lin.dimProfile == 0 && sl[0].levelMax > 160 && sl[0].levelMin <= 49 &&
           uil1vp00(ctx) == 1;
}

// UPC-E with more than 38 elements is read as UPC-A/EAN.
void widenUpcE(DecoderContext *ctx, int32_t count) {
    // A UPC-E symbol has 33 elements, so up to five extra ones are tolerated. The new id is shared
    // state and stays for the lines that follow.
    if (ctx->linear.locatorId == LinUpcE && count > 38)
        ctx->linear.locatorId = LinUpcEan;
}

// Slot 0's UPC-E rule: false when slot 0 must not be decoded on this line.
bool slot0UpcE(DecoderContext *ctx) {
    if (ctx->linear.locatorId == LinUpcE && ctx->toolbox.slots[0].count > 38) {
        // Unlike widenUpcE, this path changes the id just when one of the wider symbologies is
        // enabled; the drivers then also keep the refused line out of the votes.
        if ((ctx->active.activeSymbologyMask & kUpcAOrEan13) == 0)
            return false;
        ctx->linear.locatorId = LinUpcEan;
    }
    return true;
}

// Both ends skip one bar and one space that look like a frame printed
// close around the symbol: a bar of at most 8 modules and a space of at
// most 4, alike at both ends (a frame is drawn all round; a line that ends
// inside a longer symbol shows two unlike pairs there, and a symbol cut
// short by damage a longer dark run).
bool framedAtBothEnds(const ProbeEdgeSlot &list, const int32_t ends[2], int32_t module) {
    const int32_t n = list.count;
    // Eight elements leave the two at each end clear of each other, and a module of zero would
    // make the size limits below meaningless.
    if (ends[0] != 2 || ends[1] != 2 || n < 8 || module <= 0)
        return false;
    const int64_t m = module;
    const int64_t headBar = list.edges[1] - list.edges[0], headGap = list.edges[2] - list.edges[1];
    const int64_t tailBar = list.edges[n] - list.edges[n - 1];
    const int64_t tailGap = list.edges[n - 1] - list.edges[n - 2];
    auto alike = [](int64_t a, int64_t b) {
        // The larger must be less than a quarter above the smaller: 12 against 10 passes (1200 <
        // 1250), 13 against 10 fails. Zero or negative lengths are never alike.
        return a > 0 && b > 0 && (a > b ? a : b) * 100 < (a > b ? b : a) * 125;
    };
    return headBar <= 8 * m && tailBar <= 8 * m && headGap <= 4 * m && tailGap <= 4 * m &&
           alike(headBar, tailBar) && alike(headGap, tailGap);
}

} // namespace

// Finds which symbology the line holds and from which end to read it. A start function gives 0 for
// nothing and 1 or 2 for the two kinds of end, so a sum of 3 means that both ends agree. The
// search goes from strict to loose: both ends paired, then a UPC/EAN end guard inside the line,
// then a single end. Returns -40 with the outputs and `lin` estimates set, -42 likewise for
// LinPdf417, or -41 for no usable start; some of the -41 returns come after `lin` has been
// changed.
int32_t cd1gsd00(DecoderContext *ctx, int32_t *side, int32_t *startResult, int32_t ends[2],
                 int32_t slotNo) {
    if (slotNo < 0 || slotNo > 1)
        return -41;
    LinearState &lin = ctx->linear;
    ProbeEdgeSlot &list = ctx->toolbox.slots[slotNo];
    ProbeEdgeSlot &rev = ctx->toolbox.slots[2];
    const int32_t n = list.count;
    // The tail search reads 16 reversed elements, so a shorter list could not fill them.
    if (n <= 15)
        return -41;
    // The reversed tail; a few more edges than the 16 elements tested are
    // copied so that the width measurements after the choice stay valid.
    reverseTail(list, rev, n < 24 ? n : 24);
    rev.count = 16;

    StartSearchTable &t = lin.startSearch;
    for (int32_t i = 0; i < kLinearSymbologies; ++i) {
        // Columns of a row: whether the symbology may be tried, then the result at the line's
        // head, then at its tail.
        t.rows[i][0] = linear_symbologyEnabled(ctx, i);
        t.rows[i][1] = t.rows[i][2] = 0;
    }
    t.terminator = 0;
    // An EAN-13 symbol with a five-digit add-on has 59 + 1 + 31 = 91 elements and so stays in the
    // search.
    if (n > 91)
        t.rows[LinUpcEan][0] = 0;
    // A UPC-E symbol with two stray elements at each end, 33 + 4 = 37, still passes.
    if (n > 37)
        t.rows[LinUpcE][0] = 0;

    // What one end of the line gave for one symbology. `offset` is the number of elements skipped
    // before the start (0 or 2); `bar` and `space` are the module estimates for dark and light
    // elements.
    struct End {
        int32_t result, offset, bar, space;
    };
    // Zeroed, because the single-end search below looks at rows of symbologies that were disabled
    // or never reached, and those must read as not found.
    End head[kLinearSymbologies] = {}, tail[kLinearSymbologies] = {};
    int32_t chosen = -1, chosenSide = 0;
    bool byFallback = false;
    // The first symbology whose ends pair wins, so the order of the locator ids is also the order
    // of preference.
    for (int32_t i = 0; i < kLinearSymbologies && chosen < 0; ++i) {
        LinearStartFn start = linear_startSlot(ctx, i);
        if (t.rows[i][0] == 0 || start == nullptr)
            continue;
        End &h = head[i];
        h.result = start(ctx, &h.bar, &h.space, list.edges, list.widths, n);
        if (h.result == 0) {
            // Skipping two elements, a bar and a space, keeps bars at the even positions that the
            // start functions are given.
            h.result = start(ctx, &h.bar, &h.space, list.edges + 2, list.widths + 2, n - 2);
            h.offset = 2;
        }
        End &e = tail[i];
        e.result = start(ctx, &e.bar, &e.space, rev.edges, rev.widths, 16);
        if (e.result == 0) {
            e.result = start(ctx, &e.bar, &e.space, rev.edges + 2, rev.widths + 2, 14);
            e.offset = 2;
        }
        // A failed second try must not leave an offset of 2 behind, since the offsets of the
        // chosen symbology become `ends`.
        if (h.result == 0)
            h.offset = 0;
        if (e.result == 0)
            e.offset = 0;
        // An end read at the list's first element that does not pair with
        // the other end may be a frame's bar and gap taken into a start (a
        // one-module frame two modules from a Code 39 symbol reads as '*'
        // with the first seven elements of the stop read backwards): that
        // end again from element 2, kept when it pairs.
        if (h.result != 0 && e.result != 0 && h.result + e.result != 3) {
            End again{};
            if (h.offset == 0) {
                again.result =
                    start(ctx, &again.bar, &again.space, list.edges + 2, list.widths + 2, n - 2);
                // Taken just when it completes the pair; otherwise the first reading stays for the
                // looser searches further down.
                if (again.result != 0 && again.result + e.result == 3) {
                    h = again;
                    h.offset = 2;
                }
            }
            // The sum is tested again because the head may just have been replaced by one that
            // pairs.
            if (h.result + e.result != 3 && e.offset == 0) {
                again = {};
                again.result =
                    start(ctx, &again.bar, &again.space, rev.edges + 2, rev.widths + 2, 14);
                if (again.result != 0 && h.result + again.result == 3) {
                    e = again;
                    e.offset = 2;
                }
            }
        }
        t.rows[i][1] = h.result;
        t.rows[i][2] = e.result;
        // LinUpcE has its own rule: 1 with 1 is accepted although the sum is 2, while the next
        // test refuses 1 with 2. 2 with 1 passes as usual.
        if (h.result + e.result != 3 && !(i == LinUpcE && h.result == 1 && e.result == 1))
            continue;
        if (i == LinUpcE && h.result == 1 && e.result != 1)
            continue;
        // The first four elements at both ends must span at least 52 tenths of a sample. A shorter
        // span ends the whole search, so later symbologies are not tried on this line.
        if (i == LinInterleaved2of5) {
            const int32_t spanHead = list.edges[h.offset + 4] - list.edges[h.offset];
            const int32_t spanTail = rev.edges[e.offset + 4] - rev.edges[e.offset];
            if (spanHead < 52 || spanTail < 52)
                return -41;
        }
        chosen = i;
        chosenSide = 0;
    }

    // A UPC/EAN end guard inside the line (an add-on follows the symbol).
    for (int32_t sideNo = 0; sideNo < 2 && chosen < 0; ++sideNo) {
        // Relies on LinUpcEan and LinUpcE being neighbouring ids in this order.
        for (int32_t i = LinUpcEan; i <= LinUpcE && chosen < 0; ++i) {
            LinearStartFn start = linear_startSlot(ctx, i);
            const End &found = sideNo == 0 ? head[i] : tail[i];
            if (t.rows[i][0] == 0 || start == nullptr || found.result == 0)
                continue;
            // LinUpcEan tries the lengths 59 and 43, LinUpcE just 33.
            const int32_t firstOffset = i == LinUpcEan ? 0 : 2;
            const int32_t lastOffset = i == LinUpcEan ? 1 : 2;
            for (int32_t k = firstOffset; k <= lastOffset && chosen < 0; ++k) {
                // Counted from the end where a start was found, P elements cover any skipped pair
                // and the symbol. With offset 0 and 59 elements, elements 0 to 58 are the symbol
                // and element 59 is the gap before the add-on, which must be wider than five light
                // modules.
                const int32_t P = found.offset + upcEndGuardOffsets[k];
                int32_t bar = 0, space = 0, r = 0;
                if (sideNo == 0) {
                    // Lengths from the edges: slot 0's widths are ink areas.
                    if (P < 7 || P >= n ||
                        list.edges[P + 1] - list.edges[P] <= 5 * static_cast<int64_t>(found.space))
                        continue;
                    // The 7 elements ending at P - 1, read backwards.
                    int32_t e[8], w[7];
                    // The guard is turned round as reverseTail does it, because the far end must
                    // be read inwards to pair with the end already found.
                    for (int32_t j = 0; j <= 7; ++j)
                        e[j] = list.edges[P] - list.edges[P - j];
                    for (int32_t j = 0; j < 7; ++j)
                        w[j] = list.widths[P - 1 - j];
                    r = start(ctx, &bar, &space, e, w, 7);
                } else {
                    // The same count from the far end: with n = 91, offset 0 and 59 elements, q is
                    // 32, the symbol is elements 32 to 90 and element 31 is the gap. Read along
                    // the line the guard already runs inwards, so nothing is reversed.
                    const int32_t q = n - P; // first element of the guard in the list
                    if (q < 1 || q + 7 > n ||
                        list.edges[q] - list.edges[q - 1] <= 5 * static_cast<int64_t>(found.space))
                        continue;
                    r = start(ctx, &bar, &space, list.edges + q, list.widths + q, 7);
                }
                if (r != 0 && r + found.result == 3) {
                    chosen = i;
                    chosenSide = sideNo;
                    byFallback = true;
                }
            }
        }
    }

    // No pair was found, so one end has to do.
    if (chosen < 0) {
        // Ends found only two elements in are not trusted here.
        bool headAny = false, tailAny = false;
        int32_t headLow = -1, tailLow = -1;
        for (int32_t i = 0; i < kLinearSymbologies; ++i) {
            if (head[i].result != 0 && head[i].offset == 2)
                head[i].result = 0;
            if (tail[i].result != 0 && tail[i].offset == 2)
                tail[i].result = 0;
            if (head[i].result != 0) {
                headAny = true;
                if (headLow < 0)
                    headLow = i;
            }
            if (tail[i].result != 0) {
                tailAny = true;
                if (tailLow < 0)
                    tailLow = i;
            }
        }
        // With starts at just one end of the line, the lowest locator id there wins. With starts
        // at both ends that do not pair, nothing but LinCode128 is accepted, its tail before its
        // head.
        if (headAny != tailAny) {
            chosen = headAny ? headLow : tailLow;
            chosenSide = headAny ? 0 : 1;
        } else if (tail[LinCode128].result != 0) {
            chosen = LinCode128;
            chosenSide = 1;
        } else if (head[LinCode128].result != 0) {
            chosen = LinCode128;
            chosenSide = 0;
        } else {
            return -41;
        }
        byFallback = true;
    }
    const int32_t level = ctx->settings.securityLevel;
    // At these two security levels a start without a paired far end is not enough for these three
    // symbologies.
    if (byFallback && (level == 11 || level == 12) &&
        (chosen == LinInterleaved2of5 || chosen == LinCodabar || chosen == LinIata2of5))
        return -41;

    const End &use = chosenSide == 0 ? head[chosen] : tail[chosen];
    *side = chosenSide;
    *startResult = use.result;
    // These fields are what cd1dcd01 and the decoders work from: decodeSlot takes the locator id
    // set here.
    lin.locatorId = chosen;
    lin.barModuleEstimate = use.bar;
    lin.spaceModuleEstimate = use.space;
    lin.moduleEstimate = mean2(use.bar, use.space);
    lin.farModuleEstimate = lin.moduleEstimate;
    ends[0] = head[chosen].offset;
    ends[1] = tail[chosen].offset;
    // These symbologies must begin and end at the line's first and last element; the exception is
    // an interleaved symbol with matching frame parts at both ends.
    if (chosen == LinInterleaved2of5 || chosen == LinStraight2of5 || chosen == LinMsi ||
        chosen == LinIata2of5) {
        if ((ends[0] != 0 || ends[1] != 0) &&
            !(chosen == LinInterleaved2of5 && framedAtBothEnds(list, ends, lin.moduleEstimate)))
            return -41;
        // Light after the last edge and before the first one, in tenths of a sample. The larger
        // must stay below one and a half times the smaller: 300 and 210 pass (600 < 630), 300 and
        // 200 do not (600 >= 600). A line with no light at one end is refused as well.
        const int64_t L = 10 * static_cast<int64_t>(lin.profile.count) - list.edges[n];
        const int64_t S = list.edges[0];
        const int64_t big = L > S ? L : S, small = L > S ? S : L;
        if (2 * big >= 3 * small)
            return -41;
    }
    // Depends on the order of the ids: from LinStraight2of5 upwards no skipped elements are
    // accepted.
    if (chosen >= LinStraight2of5 && (ends[0] != 0 || ends[1] != 0))
        return -41;
    // The end that was chosen is the one handed over, from its first real element. firstCharWidth
    // is read after this call, so the order matters.
    if (chosenSide == 0)
        sml1cm01(ctx, list.edges + ends[0]);
    else
        sml1cm01(ctx, rev.edges + ends[1]);
    lin.charWidthEstimate = lin.firstCharWidth;
    return chosen == LinPdf417 ? -42 : -40;
}

// Decodes the line that cd1gsd00 has just examined, from the end it chose, and keeps the symbol's
// extent along the line up to date. Must get that call's side, start result and end offsets for
// the same slot.
int32_t cd1dcd01(DecoderContext *ctx, int32_t side, int32_t startResult, const int32_t ends[2],
                 int32_t slotNo) {
    if (slotNo < 0 || slotNo > 1)
        return kLinearNothing;
    LinearState &lin = ctx->linear;
    ProbeEdgeSlot &own = ctx->toolbox.slots[slotNo];
    ProbeEdgeSlot &rev = ctx->toolbox.slots[2];
    const int32_t n = own.count;
    // Offsets below zero count as no elements skipped; the skipped elements of both ends are left
    // out of the count.
    const int32_t e0 = ends[0] < 0 ? 0 : ends[0], e1 = ends[1] < 0 ? 0 : ends[1];
    const int32_t count = n - e0 - e1;
    if (n <= 0 || count <= 0)
        return kLinearNothing;
    ProbeEdgeSlot *list = &own;
    int32_t offset = e0, decodeSlotNo = slotNo;
    if (side == 1) {
        // The complete list is reversed into slot 2, replacing the short tail that the start
        // search left there. The tail's offset then becomes the leading one.
        reverseTail(own, rev, n);
        rev.count = n;
        list = &rev;
        offset = e1;
        decodeSlotNo = 2;
    }
    const int32_t step = lin.samplingStep;
    // Tenths of a sample to pixels: edge 455 at a sampling step of 2 gives 91.
    const int32_t firstPx =
        static_cast<int32_t>(static_cast<int64_t>(list->edges[offset]) * step / 10);
    const int32_t lastPx =
        static_cast<int32_t>(static_cast<int64_t>(list->edges[offset + count]) * step / 10);
    // A start result of 1 from the head, or 2 from the tail, puts the symbol's start at the list's
    // first edge; in the other two cases start and end change places.
    const bool forwardRole = (startResult == 1 && side == 0) || (startResult == 2 && side == 1);
    if (forwardRole) {
        // -1 marks a start and 0 an end that has not been set. Otherwise the extent only widens
        // here, so that it covers what several lines crossed.
        if (lin.symbolExtentStart == -1 || firstPx < lin.symbolExtentStart)
            lin.symbolExtentStart = firstPx;
        if (lin.symbolExtentEnd == 0 || lastPx > lin.symbolExtentEnd)
            lin.symbolExtentEnd = lastPx;
    } else {
        if (lin.symbolExtentEnd == 0 || firstPx < lin.symbolExtentEnd)
            lin.symbolExtentEnd = firstPx;
        if (lin.symbolExtentStart == -1 || lastPx > lin.symbolExtentStart)
            lin.symbolExtentStart = lastPx;
    }
    if (timeStop(ctx) != 0)
        return kLinearStop;
    const int32_t result = decodeSlot(ctx, decodeSlotNo, *list, offset, count, startResult);
    // The same assignment of ends as above, but for this line alone.
    const int32_t ownStart = forwardRole ? firstPx : lastPx;
    const int32_t ownEnd = forwardRole ? lastPx : firstPx;
    if (side == 1 && lin.locatorId == LinUpcEan)
        lin.symbolExtentEnd = ownEnd;
    // A read's extent is the symbol's own, not that of everything the line
    // crossed (a frame or a mark beside the symbol).
    if (result == 0) {
        lin.symbolExtentStart = ownStart;
        lin.symbolExtentEnd = ownEnd;
    }
    return result;
}

// Reads the quadrilateral line by line until enough lines decode completely or the votes settle
// the symbol. Returns 0 for a read, kLinearStop when time has run out or a decoder says stop, and
// -1 when the lines give no accepted result.
int32_t cd1dcd00(DecoderContext *ctx) {
    LinearState &lin = ctx->linear;
    ProbeEdgeSlot *sl = ctx->toolbox.slots;
    cd1iiv00(ctx);
    const uint32_t mask = ctx->active.activeSymbologyMask;
    if ((mask & kDataBarOmniStacked) != 0)
        dbdecd03(ctx);
    if ((mask & kDataBarExpanded) != 0)
        dbdecd04(ctx);
    const QuadLines q = quadLines(ctx);
    lin.profile.first = 6;
    const int32_t required = requiredReads(ctx);
    int32_t readCount = 0;
    bool firstLine = true;
    bool vetoed = false;
    for (int32_t line = 0; line < kDriverLines && !vetoed; ++line) {
        lin.vote.line = line;
        FixPoint A, B;
        // Kept in 1/1024 pixel and before clamping; cduchcc00 gets these arrays together with the
        // steps between the lines.
        lineAt(q, line, A, B);
        lin.lineStarts[line][0] = A.x;
        lin.lineStarts[line][1] = A.y;
        lin.lineEnds[line][0] = B.x;
        lin.lineEnds[line][1] = B.y;
        int32_t pa[2], pb[2];
        linePixels(ctx, A, B, pa, pb);
        lin.profile.first = 6;
        DataBarLineState &bar = lin.databar;
        // Whole pixels after clamping, the line that is really sampled. dtbreo00 turns edges into
        // image positions from these points, so they must be set before a decode can fall back to
        // it.
        bar.lineFrom[0] = pa[0], bar.lineFrom[1] = pa[1];
        bar.lineTo[0] = pb[0], bar.lineTo[1] = pb[1];
        int32_t got = sml1dc00(ctx, pa[0], pa[1], pb[0], pb[1], 2, 1, 1, firstLine ? 1 : 0);
        bool usable = got >= 0;
        // After -1 or -2 the next line is still sampled as the first one, because no levels were
        // stored.
        if (got != -1 && got != -2)
            firstLine = false; // the first line's levels are stored
        if (usable) {
            lin.lineCharCount[0] = lin.lineCharCount[1] = 0;
            // The retake refills the slots; if it fails, the line is dropped although its first
            // sampling worked.
            if (wantsDarkRetake(ctx))
                usable = sml1dc00(ctx, pa[0], pa[1], pb[0], pb[1], 2, 3, 1, 0) >= 0;
        }
        if (usable) {
            bool complete = false, skipVotes = false;
            int32_t dec = kLinearNothing;
            if (sl[1].count > slot1Threshold(ctx)) {
                widenUpcE(ctx, sl[1].count);
                const int32_t index = lin.locatorId;
                dec = decodeSlot(ctx, 1, sl[1], 0, sl[1].count, 1);
                if (dec == kLinearStop)
                    return kLinearStop;
                if (dec == 0) {
                    complete = true;
                } else if (dec == kLinearNothing) {
                    // DataBar is tried just when the decoder found nothing; a partial read stays
                    // with its own symbology.
                    const int32_t db = dataBarFallback(ctx, 1, index);
                    if (db == kLinearStop)
                        return kLinearStop;
                    complete = db == 0;
                }
            }
            // Slot 0 is a second chance for modules of up to 4.9 samples.
            if (!complete && sl[0].count > 0 && lin.moduleEstimate <= 49) {
                if (!slot0UpcE(ctx)) {
                    skipVotes = true;
                } else {
                    const int32_t index = lin.locatorId;
                    dec = decodeSlot(ctx, 0, sl[0], 0, sl[0].count, 1);
                    if (dec == kLinearStop)
                        return kLinearStop;
                    if (dec == 0) {
                        complete = true;
                    } else if (dec == kLinearNothing) {
                        const int32_t db = dataBarFallback(ctx, 0, index);
                        if (db == kLinearStop)
                            return kLinearStop;
                        complete = db == 0;
                    }
                    // Fine modules, up to 2.4 samples, get as many as five more samplings of the
                    // same line. Codes other than nothing and partial end the loop.
                    for (int32_t retry = 0; !complete && retry < 5 && lin.moduleEstimate <= 24 &&
                                            (dec == kLinearNothing || dec == kLinearPartial);
                         ++retry) {
                        // The failed attempt must be entered before sml1dc00 refills the slot.
                        cd1clv00(ctx, 0, 1);
                        const int32_t before = sl[0].count;
                        const int32_t again = sml1dc00(ctx, pa[0], pa[1], pb[0], pb[1], 6, 2, 1, 0);
                        // A different number of elements means that the line no longer has the
                        // structure of the attempts before it.
                        if (again < 0 || sl[0].count != before)
                            break;
                        dec = decodeSlot(ctx, 0, sl[0], 0, sl[0].count, 1);
                        if (dec == kLinearStop)
                            return kLinearStop;
                        if (dec == 0)
                            complete = true;
                        else if (dec == -33 || dec == -34)
                            break;
                    }
                }
            }
            if (complete) {
                ++readCount;
                // Gets the counter by address and can change it, so the comparison with `required`
                // must come after this call.
                cd1egr01(ctx, &readCount);
                if (readCount >= required) {
                    // A last check before a UPC-E result is accepted: an answer of 1 discards the
                    // reads and leaves the loop, and the call then ends as a failure.
                    if ((ctx->active.activeSymbologyOptions & kUpcESegmentCheck) != 0 &&
                        lin.locatorId == LinUpcE &&
                        cduchcc00(ctx, lin.lineStarts, lin.lineEnds, q.dA.x, q.dA.y, q.dB.x, q.dB.y,
                                  line, lin.profileMax <= 245 ? 1 : 0, 1, 9) == 1) {
                        readCount = 0;
                        vetoed = true;
                        break;
                    }
                    lin.linearFailCount = 0;
                    return 0;
                }
            } else if (!skipVotes && sl[1].count > 0) {
                cd1clv00(ctx, 1, 1);
                cd1clv00(ctx, 0, 1);
            }
            // Votes can decide from the fifth line on, and also after a line that was complete but
            // did not yet reach the required number of reads.
            if (line >= 4 &&
                cd1imx00(lin.moduleEstimate, lin.locatorId, ctx->settings.securityLevel) == 0 &&
                cd1vtd00(ctx, line, q.h, 17, 0, 1) == 1) {
                lin.linearFailCount = 0;
                return 0;
            }
        }
        if (timeStop(ctx) != 0)
            return kLinearStop;
    }
    // Failures are counted across calls; the fourth in a row triggers uiiyeQ00 and starts the
    // count again. Leaving with kLinearStop does not change the count.
    if (++lin.linearFailCount >= 4) {
        uiiyeQ00(ctx, 1);
        lin.linearFailCount = 0;
    }
    // Lines that decoded without reaching the required number, or whose result was discarded, can
    // have left text in the result.
    ctx->result.dataLength = 0;
    return -1;
}

// Works like cd1dcd00 but samples a line up to four times, has no DataBar fallback and lets the
// votes decide from the first line on.
int32_t cd1dcd02(DecoderContext *ctx) {
    LinearState &lin = ctx->linear;
    ProbeEdgeSlot *sl = ctx->toolbox.slots;
    cd1iiv00(ctx);
    const QuadLines q = quadLines(ctx);
    lin.profile.first = 6;
    const int32_t required = requiredReads(ctx);
    int32_t readCount = 0;
    bool firstLine = true;
    for (int32_t line = 0; line < kDriverLines; ++line) {
        lin.vote.line = line;
        FixPoint A, B;
        lineAt(q, line, A, B);
        int32_t pa[2], pb[2];
        linePixels(ctx, A, B, pa, pb);
        lin.profile.first = 6;
        int32_t got = sml1dc00(ctx, pa[0], pa[1], pb[0], pb[1], 2, 1, 1, firstLine ? 1 : 0);
        if (got != -1 && got != -2)
            firstLine = false;
        if (got >= 0 && wantsDarkRetake(ctx)) {
            const int32_t retake = sml1dc00(ctx, pa[0], pa[1], pb[0], pb[1], 2, 3, 1, 0);
            if (retake < 0)
                got = -1; // a failed retake skips the line
        }
        // Taken after any retake: this is the element count that later passes are measured
        // against.
        const int32_t firstCount = sl[0].count;
        for (int32_t pass = 0; got >= 0 && pass < 4; ++pass) {
            int32_t result = got;
            // Pass 0 uses the sampling made above; the later passes sample the same line again.
            if (pass > 0) {
                result = sml1dc00(ctx, pa[0], pa[1], pb[0], pb[1], 2, 2, 1, 0);
                // Losing more than four elements ends the line: from 60 elements, 56 still goes on
                // and 55 does not.
                if (sl[0].count < firstCount - 4)
                    break;
            }
            // Too few elements to decode or vote on, but a later pass of the same line may still
            // give more.
            if (result <= 20)
                continue;
            lin.lineCharCount[0] = lin.lineCharCount[1] = 0;
            bool complete = false, skipSlot0 = false;
            if (sl[1].count > slot1Threshold(ctx)) {
                widenUpcE(ctx, sl[1].count);
                const int32_t dec = decodeSlot(ctx, 1, sl[1], 0, sl[1].count, 1);
                if (dec == kLinearStop)
                    return kLinearStop;
                complete = dec == 0;
            }
            if (!complete && sl[0].count > 0) {
                if (!slot0UpcE(ctx)) {
                    skipSlot0 = true;
                } else {
                    const int32_t dec = decodeSlot(ctx, 0, sl[0], 0, sl[0].count, 1);
                    if (dec == kLinearStop)
                        return kLinearStop;
                    complete = dec == 0;
                    if (dec == kLinearNothing || dec == kLinearPartial)
                        cd1clv00(ctx, 0, 1);
                }
            }
            if (complete) {
                ++readCount;
                cd1egr01(ctx, &readCount);
                if (readCount >= required) {
                    lin.linearFailCount = 0;
                    return 0;
                }
                break; // the line ends with its read
            }
            // A UPC-E line too long for its symbology gives no votes; the
            // votes of earlier lines may still decide.
            if (!skipSlot0 && sl[1].count > 0) {
                cd1clv00(ctx, 1, 1);
                cd1clv00(ctx, 0, 1);
            }
            if (cd1vtd00(ctx, line + 9, 0, 17, 1, 1) == 1)
                return 0;
            if (timeStop(ctx) != 0)
                return kLinearStop;
        }
        // Also reached when passes were skipped or the sampling failed, so a run of unusable lines
        // cannot outlast the time limit unnoticed.
        if (timeStop(ctx) != 0)
            return kLinearStop;
    }
    return -1;
}
