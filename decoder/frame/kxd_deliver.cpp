// Result delivery and time budget: every decoded symbol leaves through
// uiiydr00, which completes the result, applies the acceptance checks,
// recognises configuration codes, adds the identifier prefix, formats,
// grades and calls the caller's result callback. uiiytp00 is the time and
// stop check of every long loop and drives the progress callback.
#include <cstring>
#include <initializer_list>

#include "frame/context.h"
#include "frame/result_quality.h"
#include "frame/frame_hooks.h"
#include "frame/kxd_internal.h"
#include "frame/services.h"
#include "kxd.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"

// tan(n degrees) * 1024 for n = 0 to 46.
const int32_t TangentTable[47] = {0,   18,  36,  54,  72,  90,  108, 126, 144, 162,  181, 199,
                                  218, 236, 255, 274, 294, 313, 333, 353, 373, 393,  414, 435,
                                  456, 477, 499, 522, 544, 568, 591, 615, 640, 665,  691, 717,
                                  744, 772, 800, 829, 859, 890, 922, 955, 989, 1024, 1060};

namespace {

constexpr int32_t kDeliverGoOn = 0;
constexpr int32_t kStop = KXD_STOP;
// Formatting failure reported when the positioned identifier prefix and the
// data would not fit the data field together.
constexpr int32_t kStatusDataTooLong = 271;

int64_t squaredLength(const int32_t a[2], const int32_t b[2]) {
    const int64_t dx = static_cast<int64_t>(b[0]) - a[0];
    const int64_t dy = static_cast<int64_t>(b[1]) - a[1];
    return dx * dx + dy * dy;
}

// Q10 unit vector from a to b; (0, 0) for coinciding points.
void unitVector(const int32_t a[2], const int32_t b[2], int64_t u[2]) {
    const int64_t dx = static_cast<int64_t>(b[0]) - a[0];
    const int64_t dy = static_cast<int64_t>(b[1]) - a[1];
    const int64_t len = isqrt64(static_cast<uint64_t>(dx * dx + dy * dy));
    if (len == 0) {
        u[0] = u[1] = 0;
        return;
    }
    u[0] = dx * 1024 / len;
    u[1] = dy * 1024 / len;
}

// Angle of the vector from corner 3 to corner 2 in whole degrees, counter-
// clockwise with 0 to the right and 90 up (the image's y axis points down).
int32_t sideAngle(const int32_t from[2], const int32_t to[2]) {
    const int64_t ux = static_cast<int64_t>(to[0]) - from[0];
    const int64_t uy = static_cast<int64_t>(from[1]) - to[1];
    const int64_t ax = ux < 0 ? -ux : ux;
    const int64_t ay = uy < 0 ? -uy : uy;
    if (ax == 0 && ay == 0)
        return 0;
    const int64_t major = ax >= ay ? ax : ay;
    const int64_t minor = ax >= ay ? ay : ax;
    const int64_t ratio = 1024 * minor / major;
    int32_t n = 0;
    while (n < 45 && !(TangentTable[n] <= ratio && ratio < TangentTable[n + 1]))
        n++;
    const int32_t a = ax >= ay ? n : 90 - n;
    if (ux >= 0 && uy >= 0)
        return a % 360;
    if (ux < 0 && uy >= 0)
        return 180 - a;
    if (ux < 0)
        return 180 + a;
    return (360 - a) % 360;
}

int32_t absDiff(int32_t a) {
    return a < 0 ? -a : a;
}

bool insideWindow(const int32_t p[2], int32_t left, int32_t top, int32_t width, int32_t height) {
    return p[0] >= left && static_cast<int64_t>(p[0]) < static_cast<int64_t>(left) + width &&
           p[1] >= top && static_cast<int64_t>(p[1]) < static_cast<int64_t>(top) + height;
}

// One side of the search window clamped to the image: a zero or too long
// side runs to the image's edge.
void windowSpan(int32_t start, int32_t length, int32_t limit, int32_t *s, int32_t *l) {
    int64_t st = start;
    int64_t ln = length;
    if (st < 0) {
        if (ln > 0) {
            ln += st;
            if (ln <= 0) // entirely before the image
                st = limit;
        }
        if (st < 0)
            st = 0;
    }
    if (st >= limit) {
        *s = limit;
        *l = 0;
        return;
    }
    if (ln <= 0 || st + ln > limit)
        ln = limit - st;
    *s = static_cast<int32_t>(st);
    *l = static_cast<int32_t>(ln);
}

// Corners beyond any image the library can search mean a broken result;
// the bound also keeps the geometry below inside 64-bit arithmetic.
bool cornersPlausible(const DecodeResult &r) {
    constexpr int32_t kLimit = 1 << 20;
    for (const auto &corner : r.corners)
        for (int32_t v : corner)
            if (v < -kLimit || v > kLimit)
                return false;
    return true;
}

bool rejectedByRegion(DecoderContext *ctx) {
    const ImageDesc &im = ctx->settings.image;
    const RegionOfInterest &roi = ctx->settings.searchWindow;
    int32_t left, width, top, height;
    windowSpan(roi.left, roi.width, im.width, &left, &width);
    windowSpan(roi.top, roi.height, im.height, &top, &height);
    const bool ensure = (ctx->active.activeSearchOptions & SEARCH_ENSURE_ROI) != 0;
    const bool smaller = width < im.width || height < im.height;
    if (!ensure && !smaller)
        return false;
    int inside = 0;
    for (int i = 0; i < 4; i++) {
        int32_t p[2] = {ctx->result.corners[i][0], ctx->result.corners[i][1]};
        mapPointToWorkImage(ctx, p);
        if (insideWindow(p, left, top, width, height))
            inside++;
    }
    return ensure ? inside < 4 : inside == 0;
}

bool rejectedByTarget(DecoderContext *ctx) {
    const int32_t t = ctx->settings.targetTolerance;
    if (t >= 1000)
        return false;
    const auto &c = ctx->result.corners;
    int64_t len[4];
    for (int i = 0; i < 4; i++)
        len[i] = isqrt64(static_cast<uint64_t>(squaredLength(c[i], c[(i + 1) & 3])));
    const int64_t pairA = len[0] + len[2];
    const int64_t pairB = len[1] + len[3];
    const int64_t margin = (t * (pairA < pairB ? pairA : pairB) + 200) / 400;

    // Corners in 1/1024 pixel, each moved outward along both of its sides.
    int64_t q[4][2];
    for (int i = 0; i < 4; i++) {
        int64_t toPrev[2], toNext[2];
        unitVector(c[(i + 3) & 3], c[i], toPrev);
        unitVector(c[(i + 1) & 3], c[i], toNext);
        q[i][0] = static_cast<int64_t>(c[i][0]) * 1024 + margin * (toPrev[0] + toNext[0]);
        q[i][1] = static_cast<int64_t>(c[i][1]) * 1024 + margin * (toPrev[1] + toNext[1]);
    }
    const uint32_t aim = ctx->settings.aimingPoint;
    const int64_t ax = static_cast<int64_t>(aim >> 16) * 1024;
    const int64_t ay = static_cast<int64_t>(aim & 0xFFFFu) * 1024;
    int positive = 0;
    for (int i = 0; i < 4; i++) {
        const int64_t ex = (q[(i + 1) & 3][0] - q[i][0]) >> 10;
        const int64_t ey = (q[(i + 1) & 3][1] - q[i][1]) >> 10;
        const int64_t px = (ax - q[i][0]) >> 10;
        const int64_t py = (ay - q[i][1]) >> 10;
        if (ex * py - ey * px > 0)
            positive++;
    }
    return positive != 0 && positive != 4;
}

// Outward Q10 normal of the side a-b, pointing away from the point `inner`.
void outwardNormal(const int32_t a[2], const int32_t b[2], const int32_t inner[2], int64_t n[2]) {
    int64_t u[2];
    unitVector(a, b, u);
    n[0] = -u[1];
    n[1] = u[0];
    const int64_t dx = static_cast<int64_t>(a[0]) - inner[0];
    const int64_t dy = static_cast<int64_t>(a[1]) - inner[1];
    if (n[0] * dx + n[1] * dy < 0) {
        n[0] = -n[0];
        n[1] = -n[1];
    }
}

bool rejectedByQuietZone(DecoderContext *ctx) {
    const auto &c = ctx->result.corners;
    // W x S: the space module in tenths of a pixel, bounded to sane sizes.
    int64_t ws = static_cast<int64_t>(linear_spaceModuleEstimate(ctx)) * linear_samplingStep(ctx);
    if (ws < 0)
        ws = 0;
    if (ws > (1 << 20))
        ws = 1 << 20;
    // Sides 0-3 and 1-2, each with its first corner and the corner of the
    // other side that tells which way is outward.
    const int sides[2][3] = {{0, 3, 1}, {1, 2, 0}};
    for (const auto &side : sides) {
        const int32_t *a = c[side[0]];
        const int32_t *b = c[side[1]];
        int64_t n[2];
        outwardNormal(a, b, c[side[2]], n);
        const int64_t shift = 4 * ws * n[0] / 10;
        const int64_t shiftY = 4 * ws * n[1] / 10;
        for (const int32_t *p : {a, b}) {
            const int64_t x = (static_cast<int64_t>(p[0]) * 1024 + shift) >> 10;
            const int64_t y = (static_cast<int64_t>(p[1]) * 1024 + shiftY) >> 10;
            if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX ||
                uiiyts00(ctx, static_cast<int32_t>(x), static_cast<int32_t>(y), 0))
                return true;
        }
    }
    for (const auto &side : sides) {
        const int32_t *a = c[side[0]];
        const int32_t *b = c[side[1]];
        int64_t n[2];
        outwardNormal(a, b, c[side[2]], n);
        int bars = 0;
        for (int i = 1; i <= 9; i++) {
            const int64_t px = static_cast<int64_t>(a[0]) * 1024 +
                               (static_cast<int64_t>(b[0]) - a[0]) * 1024 * i / 10;
            const int64_t py = static_cast<int64_t>(a[1]) * 1024 +
                               (static_cast<int64_t>(b[1]) - a[1]) * 1024 * i / 10;
            const int64_t fx = px - 3 * ws * n[0] / 20;
            const int64_t fy = py - 3 * ws * n[1] / 20;
            const int32_t from[2] = {static_cast<int32_t>(fx), static_cast<int32_t>(fy)};
            const int32_t to[2] = {static_cast<int32_t>(fx + 11 * ws * n[0] / 20),
                                   static_cast<int32_t>(fy + 11 * ws * n[1] / 20)};
            const int32_t found = toolbox_quietZoneProbe(ctx, from, to);
            if (found == -99)
                return true;
            if (found == 1 && ++bars >= 3)
                return true;
        }
    }
    return false;
}

bool rejectedByBorder(DecoderContext *ctx) {
    const DecodeResult &r = ctx->result;
    if (r.symbology != 0)
        return false;
    const bool weak =
        (r.symbologyEx == SYMX_MSI && r.aimModifier == '0') || (r.symbologyEx & 0x850080u) != 0;
    if (!weak)
        return false;
    int64_t wm = static_cast<int64_t>(linear_moduleEstimate(ctx)) * linear_samplingStep(ctx);
    if (wm < 0)
        wm = 0;
    if (wm > (1 << 20))
        wm = 1 << 20;
    // Eight tenths of a module in pixels: the engine's estimate is in
    // tenths of a sample. A symbol cut by the image's edge has its outer
    // corners there; a whole one a few modules in from the edge is read.
    const auto m = static_cast<int32_t>((8 * wm) / 100);
    const auto &c = r.corners;
    const bool left = uiiyts00(ctx, c[0][0], c[0][1], m) && uiiyts00(ctx, c[3][0], c[3][1], m);
    const bool right = uiiyts00(ctx, c[1][0], c[1][1], m) && uiiyts00(ctx, c[2][0], c[2][1], m);
    return left || right;
}

// Composite components that the enables do not ask for; false to reject.
bool compositeAccepted(DecoderContext *ctx) {
    DecodeResult &r = ctx->result;
    const uint32_t a = ctx->active.activeSymbologyMask;
    const uint32_t rs = r.symbology;
    const bool dropA = (rs & SYM_CCA) && !(a & SYM_CCA) && (a & (SYM_CCB | SYM_CCC));
    const bool dropB = (rs & SYM_CCB) && !(a & SYM_CCB) && (a & (SYM_CCA | SYM_CCC));
    const bool dropC = (rs & SYM_CCC) && !(a & SYM_CCC) && (a & (SYM_CCA | SYM_CCB));
    if (dropA || dropB || dropC) {
        r.symbology &= ~SYM_GROUP_COMPOSITE;
        const int32_t linear = stacked_linearComponentLength(ctx);
        if (linear >= 0 && linear <= r.dataLength)
            r.dataLength = linear;
        uiiyeQ00(ctx, 0);
    }
    if (r.symbology & SYM_GROUP_COMPOSITE) {
        uiiyeQ00(ctx, 0);
        if ((a & SYM_GROUP_COMPOSITE) == 0)
            return false;
    }
    return true;
}

// A DataBar Expanded symbol read as one row on some lines and row by row on
// others is one symbol: its two form bits compare as one.
uint32_t duplicateForm(uint32_t symbology) {
    if ((symbology & SYM_DATABAR_EXPANDED_STACKED) == 0)
        return symbology;
    return (symbology & ~static_cast<uint32_t>(SYM_DATABAR_EXPANDED_STACKED)) |
           SYM_DATABAR_EXPANDED;
}

bool isDuplicate(DecoderContext *ctx) {
    const DecodeResult &r = ctx->result;
    const int32_t count = toolbox_foundCount(ctx, 0);
    if (count <= 1)
        return false;
    const bool subject = (r.symbology & SYM_GROUP_LINEAR) != 0 ||
                         (r.symbology == 0 && (r.symbologyEx & 0x06F00BFFu) != 0);
    if (!subject)
        return false;
    int32_t newest[8];
    uint32_t sym = 0, symEx = 0;
    if (toolbox_foundEntry(ctx, 0, count - 1, newest, &sym, &symEx) != 0)
        return false;
    for (int32_t i = 0; i < count - 1; i++) {
        int32_t quad[8];
        uint32_t s = 0, sx = 0;
        if (toolbox_foundEntry(ctx, 0, i, quad, &s, &sx) != 0)
            continue;
        // A linear symbol read again alone after it was joined to its 2D
        // component is the same symbol (not the other way round: the joined
        // result carries more).
        const uint32_t form = duplicateForm(r.symbology), found = duplicateForm(s);
        const bool joinedBefore = (r.symbology & SYM_GROUP_COMPOSITE) == 0 &&
                                  (found & ~static_cast<uint32_t>(SYM_GROUP_COMPOSITE)) == form;
        // A symbol with no start or stop character of its own may be read
        // from its far end on another line: its corners then come turned
        // half way round.
        const int32_t percent = ctx->settings.duplicateDistance;
        if ((found == form || joinedBefore) && sx == r.symbologyEx &&
            (uiiycd00(quad, newest, percent) || foundQuadsSameTurned(quad, newest, percent)))
            return true;
    }
    return false;
}

bool rejectedByOrientation(DecoderContext *ctx) {
    const auto o = static_cast<int32_t>(ctx->settings.orientationFilter);
    if (o <= 0 || (ctx->result.symbology & 0x1F00001Eu) == 0)
        return false;
    const int32_t a = sideAngle(ctx->result.corners[3], ctx->result.corners[2]);
    const int32_t e = o & 0x3FF;
    const int32_t t = (o >> 10) & 0x3FF;
    return absDiff(a - e) > t && absDiff(a - e - 360) > t && absDiff(a - e + 360) > t;
}

bool isConfigurationCode(const DecodeResult &r) {
    const int32_t n = r.dataLength;
    if (n < 7 || n > RESULT_DATA_SIZE)
        return false;
    const uint8_t *d = r.data;
    return d[0] == 0x01 && (d[1] == 'Y' || d[1] == 'Q') && d[2] == 0x1D && d[3] == 0x02 &&
           d[n - 2] == 0x03 && d[n - 1] == 0x04;
}

void addPrefix(DecoderContext *ctx) {
    DecodeResult &r = ctx->result;
    frameServices().cdnrgo00(ctx);
    if (r.prefixLength < 0 || r.prefixLength > RESULT_PREFIX_SIZE)
        r.prefixLength = 0;
    if (ctx->settings.positionedAimId != 1 || r.prefixLength == 0)
        return;
    const int32_t length = r.dataLength < 0 ? 0 : r.dataLength;
    if (length + r.prefixLength > RESULT_DATA_SIZE) {
        // The prefix does not fit in front of the data: deliver the data as
        // decoded with a formatting failure instead of overrunning it.
        r.status = kStatusDataTooLong;
        return;
    }
    std::memmove(r.data + r.prefixLength, r.data, static_cast<size_t>(length));
    std::memcpy(r.data, r.prefixBuffer, static_cast<size_t>(r.prefixLength));
    r.dataLength = length + r.prefixLength;
}

void runFormatting(DecoderContext *ctx, uint32_t c) {
    DecodeResult &r = ctx->result;
    r.formatStatus = 0;
    const uint32_t low = c & 0xFFFu;
    if ((c & 0x9u) != 0 && (c & 0xF00u) == 0) {
        if (r.symbology == SYM_PDF417)
            r.formatStatus = frameServices().frapst00(ctx);
    } else if (low == 0x300) {
        r.formatStatus = frameServices().frag1a00(ctx);
    } else if (low == 0x400) {
        r.formatStatus = frameServices().frauia00(ctx);
    } else if (low == 0x700) {
        r.formatStatus = frameServices().frauda00(ctx);
    } else if (low == 0x500 || low == 0x600) {
        r.formatStatus = frameServices().fmtsaa00(ctx);
    } else if (low == 0x200) {
        r.formatStatus = frameServices().framth00(ctx);
    }
    if (low == 0x100 || (c & 0x1000u) != 0)
        r.formatStatus = frameServices().fradtf00(ctx);
    if (r.formattedLength < 0 || r.formattedLength > RESULT_FORMATTED_SIZE)
        r.formattedLength = 0;
}

int32_t reject(DecoderContext *ctx) {
    DecodeResult &r = ctx->result;
    r.status = StatusDecodedButRejected;
    r.compositeFlag = 0;
    r.dataLength = 0;
    r.symbology = 0;
    r.symbologyEx = 0;
    r.focusQuality = 0;
    const KXD_Callback status = ctx->settings.callbacks.status;
    if ((ctx->active.activeSearchOptions & SEARCH_QUICK_MODE) == 0 && status != nullptr)
        status(cdnrgt00(ctx));
    return kDeliverGoOn;
}

} // namespace

int32_t uiiydr00(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    DecodeResult &r = ctx->result;
    const ActiveSettings &a = ctx->active;

    if (r.dataLength < 0 || r.dataLength > RESULT_DATA_SIZE)
        r.dataLength = 0;
    r.status = StatusDecodeSuccess;
    if ((r.symbology & SYM_GROUP_COMPOSITE) == 0)
        uiiyeQ00(ctx, 0);

    int64_t sx = 0, sy = 0;
    for (const auto &corner : r.corners) {
        sx += corner[0];
        sy += corner[1];
    }
    r.centre[0] = static_cast<int32_t>(sx >> 2);
    r.centre[1] = static_cast<int32_t>(sy >> 2);
    const uint32_t now = rtc_now_ms();
    r.decodeTime = static_cast<int32_t>(now - ctx->time.decodeStartMs + ctx->time.timeOffsetMs);
    r.symbolTime = static_cast<int32_t>(now - ctx->time.resultStartMs);

    if (!cornersPlausible(r) || rejectedByRegion(ctx) || rejectedByTarget(ctx))
        return reject(ctx);
    if ((a.activeSymbologyOptions & (1u << 25)) && r.symbology == SYM_I2OF5 &&
        rejectedByQuietZone(ctx))
        return reject(ctx);
    if (rejectedByBorder(ctx))
        return reject(ctx);
    if (r.symbology == SYM_I2OF5 && r.dataLength == 2 &&
        squaredLength(r.corners[1], r.corners[2]) < 100 &&
        squaredLength(r.corners[0], r.corners[3]) < 100)
        return reject(ctx);
    if (!compositeAccepted(ctx) || isDuplicate(ctx))
        return reject(ctx);
    if (r.quality < s.minimumQuality || rejectedByOrientation(ctx))
        return reject(ctx);

    const bool configuration = isConfigurationCode(r);
    if (configuration) {
        r.status = StatusConfigurationCode;
    } else if (r.symbology == SYM_QRCODE && r.aimModifier >= '1' &&
               (a.activeSymbologyMask & SYM_QRCODE) == 0) {
        return reject(ctx);
    }

    if (s.resultCount < UINT8_MAX)
        s.resultCount++;
    if (!configuration && (a.activeTransmitOptions & TRANSMIT_PREFIX_SCHEMES) != 0)
        addPrefix(ctx);
    if (s.activeResultFormatMode != 0 && !configuration)
        runFormatting(ctx, s.activeResultFormatMode);

    if (s.activeVerifyStandard == 3)
        frameServices().vrf1dx00(ctx);
    if ((s.activeVerifyStandard == 1 || s.activeVerifyStandard == 2) &&
        (a.activeSearchOptions & 0xF00u) != 0)
        frameServices().vrfdgx00(ctx);

    if (s.image.xOffset > 0) {
        for (auto &corner : r.corners)
            corner[0] += s.image.xOffset;
        r.centre[0] += s.image.xOffset;
    }

    const KxdCallbacks &cb = s.callbacks;
    if (cb.result != nullptr) {
        cb.result(cdnrgt00(ctx));
    } else if (cb.altResult != nullptr && cb.altUserWord != 0) {
        cb.altResult(cdnrgt00(ctx), cb.altUserWord);
    } else {
        s.stopFlag = 1;
        return kStop;
    }
    if (s.stopFlag == 1)
        return kStop;
    uiiyrf00(ctx);
    return kDeliverGoOn;
}

int32_t uiiyrf00(DecoderContext *ctx) {
    DecodeResult &r = ctx->result;
    result_resetQuality(r);
    r.status = StatusNoBarcodeFound;
    r.dataLength = 0;
    r.prefixLength = 0;
    r.formattedLength = 0;
    r.symbology = 0;
    r.symbologyEx = 0;
    r.focusQuality = 0;
    r.compositeFlag = 0;
    r.secondDataLength = 0;
    std::memset(r.secondDataWords, 0, sizeof r.secondDataWords);
    r.structuredAppend = 0;
    r.resultFlags = 0;
    r.symbolState = 0;
    ctx->time.resultStartMs = rtc_now_ms();
    toolbox_clearSymbolCounters(ctx);
    ctx->report.summary[0] = 0;
    ctx->report.summary[1] = 0;
    return 100;
}

int32_t uiiytp00(DecoderContext *ctx) {
    const uint32_t now = rtc_now_ms();
    TimeBudget &t = ctx->time;
    if (ctx->settings.stopFlag != 0 ||
        (static_cast<int32_t>(ctx->active.activeTimeLimits) > 0 && now >= t.searchDeadlineMs)) {
        ctx->result.dataLength = 0;
        return 1;
    }
    if (t.progressDueMs == 0 || now < t.progressDueMs)
        return 0;
    if (ctx->settings.callbacks.progress != nullptr)
        ctx->settings.callbacks.progress(cdnrgt00(ctx));
    t.progressDueMs = t.progressDueMs + 1;
    return 0;
}
