// One scan line of a region: sampled and extracted into the engine's two
// slots, re-extracted darker when its spaces look washed out, tried as the
// custom eight-digit read and as the linear part of TLC39, searched for a
// start pattern at both ends and decoded, and given to the GS1 DataBar
// front end with brightened retries.
#include "frame/context.h"
#include "frame/work_image.h"
#include "kxd.h"
#include "linear/code128.h"
#include "linear/code39.h"
#include "linear/engine.h"
#include "linear/line_util.h"
#include "linear/neighbours.h"
#include "linear/profile.h"
#include "linear/region.h"
#include "stacked/stacked_api.h"

namespace {

constexpr uint32_t kWidthCoded = 0x7fe20u;
constexpr uint32_t kWidthCodedEx = 0xe003bfu;
constexpr uint32_t kDataBarAll = 0xf80000u;
constexpr uint32_t kCustomRead = 0x40000000u;
constexpr uint32_t kCustomReadEx = 0x80000000u;

// The first and last edge of a slot in pixels.
void extentFromSlot(DecoderContext *ctx, const ProbeEdgeSlot &s) {
    LinearState &lin = ctx->linear;
    const int64_t step = lin.samplingStep;
    const int32_t n = s.count > 0 ? s.count : 0;
    lin.symbolExtentStart = static_cast<int32_t>(int64_t{s.edges[0]} * step / 10);
    lin.symbolExtentEnd = static_cast<int32_t>(int64_t{s.edges[n]} * step / 10);
}

// The eight digits of the custom read: four Code 128 values below 100 with
// a check value, read along the line when its first element is the
// narrower end. 0 read, -1 not.
int32_t customEightDigits(DecoderContext *ctx, int32_t *startResult) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[1];
    const bool forward = s.widths[0] < s.widths[32];
    int32_t w[6] = {0, 0, 0, 0, 0, 0}; // w[1] .. w[5] in reading order
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t at = forward ? 2 + 6 * i : 1 + 6 * i;
        const int32_t v = cd18gdc0(ctx, s.widths + at, nullptr, forward ? 1 : 2);
        if (v < 0 || v >= 100)
            return -1;
        w[forward ? 1 + i : 5 - i] = v;
    }
    if ((2 + w[1] + 2 * w[2] + 3 * w[3] + 4 * w[4]) % 103 != w[5])
        return -1;
    DecodeResult &r = ctx->result;
    for (int32_t i = 0; i < 4; ++i) {
        r.data[2 * i] = static_cast<uint8_t>('0' + w[1 + i] / 10);
        r.data[2 * i + 1] = static_cast<uint8_t>('0' + w[1 + i] % 10);
    }
    r.dataLength = 8;
    r.symbology = 0;
    r.symbologyEx = kCustomReadEx;
    r.aimSymbology = 'C';
    r.aimModifier = '0';
    *startResult = forward ? 1 : 2;
    return 0;
}

// The first eight-element span of a 25-element line equals the second
// within 5 percent.
bool evenSpans(const ProbeEdgeSlot &s) {
    const int64_t a = int64_t{s.edges[8]} - s.edges[0], b = int64_t{s.edges[16]} - s.edges[8];
    const int64_t big = a > b ? a : b, small = a > b ? b : a;
    return small > 0 && big * 100 < small * 105;
}

struct SlotDecode {
    int32_t result = -41;
    int32_t startResult = 0;
    int32_t decodedSlot = 0; // the slot whose characters the decode wrote
};

// The start search on one slot and, on a start, the decode of that slot.
SlotDecode searchAndDecode(DecoderContext *ctx, int32_t slotNo) {
    SlotDecode d;
    int32_t side = 0, ends[2] = {0, 0};
    d.result = cd1gsd00(ctx, &side, &d.startResult, ends, slotNo);
    if (d.result != -40)
        return d;
    d.decodedSlot = side == 1 ? 2 : slotNo;
    d.result = cd1dcd01(ctx, side, d.startResult, ends, slotNo);
    return d;
}

int32_t pdf417StartStop(DecoderContext *ctx) {
    const ImageDesc &im = ctx->settings.image;
    if (im.greyBuffer != nullptr && im.greyBuffer == im.pixels) {
        ctx->result.status = StatusFoundStartStopPDF;
        return KXD_STOP;
    }
    return -42;
}

} // namespace

int32_t retryDataBarBoosted(DecoderContext *ctx, int32_t slotNo, uint32_t mask,
                            void *databarState) {
    if (slotNo < 0 || slotNo > 1)
        return -1;
    const int32_t atEntry = ctx->toolbox.slots[slotNo].count;
    // Each retry extracts only the slot it reads: the other slot's
    // extraction would be read by no one.
    const bool edgeSlotOnly = slotNo == 1 && ctx->linear.moduleEstimate >= 20;
    for (int32_t i = 0; i < 6; ++i) {
        if (edgeSlotOnly)
            linear_boostEdgeSlot(ctx);
        else if (slotNo == 0)
            linear_boostLevelSlot(ctx);
        else
            sml1dc00(ctx, 0, 0, 0, 0, 2, 2, 0, 0);
        if (ctx->toolbox.slots[slotNo].count <= atEntry - 5)
            return -1;
        const int32_t r = dtbreo00(ctx, slotNo, mask, databarState);
        if (r >= 0)
            return r;
    }
    return -1;
}

namespace {

// The line from `start` to `end` sampled (plain, or as the sharpened mean
// of lines along `bar` when `half` > 0), extracted and decoded as
// decodeRegionLine describes.
int32_t decodeSampledLine(DecoderContext *ctx, const int32_t start[2], const int32_t end[2],
                          const UnitVector *bar, int32_t half, int32_t *slotUsed,
                          int32_t *startResult, uint32_t maskA, uint32_t maskB,
                          void *databarState) {
    LinearState &lin = ctx->linear;
    ProbeEdgeSlot *sl = ctx->toolbox.slots;
    *slotUsed = 0;
    int32_t a[2] = {start[0], start[1]}, b[2] = {end[0], end[1]};
    const ImageView img = tbxCurrentImage(ctx);
    sml1es00(a, b, img.width, img.height);
    DataBarLineState &line = lin.databar;
    line.lineFrom[0] = a[0], line.lineFrom[1] = a[1], line.lineTo[0] = b[0], line.lineTo[1] = b[1];
    lin.locatorId = kLocatorRegionId;
    lin.charWidthEstimate = 1;
    if (bar != nullptr && half > 0) {
        if (linear_sampleAlongBars(ctx, a[0], a[1], b[0], b[1], bar->x, bar->y, half) < 1)
            return -1;
        if (sml1dc00(ctx, a[0], a[1], b[0], b[1], 2, 0, 0, 1) < 0)
            return -1;
    } else if (sml1dc00(ctx, a[0], a[1], b[0], b[1], 2, 1, 0, 1) < 0) {
        return -1;
    }
    if (sl[1].count > 20 && lin.dimProfile == 0 && sl[0].levelMax > 160 && sl[0].levelMin < 50 &&
        uil1vp00(ctx) == 1) {
        if (sml1dc00(ctx, a[0], a[1], b[0], b[1], 2, 3, 0, 1) < 0)
            return -1;
    }
    extentFromSlot(ctx, sl[0]);
    lin.lineCharCount[0] = lin.lineCharCount[1] = 0;
    const bool widthCoded = (maskA & kWidthCoded) != 0 || (maskB & kWidthCodedEx) != 0;
    const uint32_t databar = maskA & kDataBarAll;

    if (sl[1].count <= 0) {
        int32_t result = -41;
        if (widthCoded && sl[0].count > 32) {
            const SlotDecode d = searchAndDecode(ctx, 0);
            if (d.result == -42)
                return -42;
            if (d.result == 0 || d.result == KXD_STOP) {
                *startResult = d.startResult;
                return d.result;
            }
            if (d.result != -41 && d.result != kLinearNothing)
                cd1clv00(ctx, d.decodedSlot, d.startResult);
            result = d.result;
        }
        if (databar == 0 || (result != kLinearNothing && result != -41))
            return result < 0 ? result : -1;
        if (sl[0].count < 23)
            return -1;
        lin.locatorId = kLocatorRegionId;
        *slotUsed = 0;
        const int32_t db = dtbreo00(ctx, 0, databar, databarState);
        if (db >= 0)
            return db;
        return retryDataBarBoosted(ctx, 0, databar, databarState);
    }

    int32_t result = -41;
    if ((ctx->active.activeSearchOptions & kCustomRead) && sl[1].count == 33) {
        *slotUsed = 1;
        if (customEightDigits(ctx, startResult) == 0)
            return 0;
        result = -1;
    }
    if (stacked_tlc39Pending(ctx) && sl[1].count == 89) {
        *slotUsed = 1;
        const int32_t r = cd3dct00(ctx);
        if (r == 0 || r == KXD_STOP)
            return r;
    }
    const int32_t least = ctx->settings.minimumLengths[MINLEN_CODABAR] > 3 ? 33 : 21;
    const int32_t n1 = sl[1].count;
    if (widthCoded && (n1 >= least || (n1 == 25 && evenSpans(sl[1])))) {
        *slotUsed = 1;
        SlotDecode d = searchAndDecode(ctx, 1);
        int32_t searched = 1;
        if (d.result == -41) {
            d = searchAndDecode(ctx, 0);
            searched = 0;
        }
        if (d.result == -42)
            return pdf417StartStop(ctx);
        if (d.result == 0 || d.result == KXD_STOP) {
            *slotUsed = searched;
            *startResult = d.startResult;
            return d.result;
        }
        result = d.result;
        if (d.result != -41) {
            if (d.result != kLinearNothing)
                cd1clv00(ctx, d.decodedSlot, d.startResult);
            if (searched == 1 && lin.moduleEstimate < 50 && sl[0].count > 32) {
                const SlotDecode d0 = searchAndDecode(ctx, 0);
                if (d0.result == 0 || d0.result == KXD_STOP) {
                    *slotUsed = 0;
                    *startResult = d0.startResult;
                    return d0.result;
                }
                if (d0.result != -41 && d0.result != -42 && d0.result != kLinearNothing)
                    cd1clv00(ctx, d0.decodedSlot, d0.startResult);
                if (d0.result == kLinearPartial || d0.result == kLinearRefused)
                    return d0.result;
            }
            if (d.result == kLinearPartial || d.result == kLinearRefused)
                return d.result;
        }
    }

    if (databar == 0 || (result != kLinearNothing && result != -41))
        return result < 0 ? result : -1;
    lin.locatorId = kLocatorRegionId;
    // The slot read is the one whose edges frame the symbol.
    if (sl[1].count > 22) {
        *slotUsed = 1;
        const int32_t db = dtbreo00(ctx, 1, databar, databarState);
        // Small modules: the edge slot's widths are edge positions a few
        // tenths of a pixel off, which at 1.5 px a module leave a row's
        // characters unread where the level slot's ink widths read them;
        // after a partial Expanded read of the edge slot the level slot's
        // characters vote too (and may complete the symbol).
        if (db >= 50 && db <= 52 && lin.moduleEstimate < 50 && sl[0].count > 22) {
            *slotUsed = 0;
            const int32_t db0 = dtbreo00(ctx, 0, databar, databarState);
            if (db0 >= 0)
                return db0;
            *slotUsed = 1;
            return db;
        }
        if (db >= 0)
            return db;
    }
    if (lin.moduleEstimate < 50 && sl[0].count > 22) {
        *slotUsed = 0;
        const int32_t db = dtbreo00(ctx, 0, databar, databarState);
        if (db >= 0)
            return db;
    }
    const int32_t retrySlot = lin.moduleEstimate > 24 ? 1 : 0;
    if (sl[retrySlot].count >= 23) {
        *slotUsed = retrySlot;
        return retryDataBarBoosted(ctx, retrySlot, databar, databarState);
    }
    return -1;
}

} // namespace

int32_t decodeRegionLine(DecoderContext *ctx, const int32_t start[2], const int32_t end[2],
                         int32_t *slotUsed, int32_t *startResult, uint32_t maskA, uint32_t maskB,
                         void *databarState) {
    return decodeSampledLine(ctx, start, end, nullptr, 0, slotUsed, startResult, maskA, maskB,
                             databarState);
}

int32_t decodeRegionLineAlongBars(DecoderContext *ctx, const int32_t start[2], const int32_t end[2],
                                  const UnitVector &bar, int32_t half, int32_t *slotUsed,
                                  int32_t *startResult, uint32_t maskA, uint32_t maskB,
                                  void *databarState) {
    return decodeSampledLine(ctx, start, end, &bar, half, slotUsed, startResult, maskA, maskB,
                             databarState);
}
