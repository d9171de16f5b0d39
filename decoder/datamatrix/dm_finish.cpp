// The last step of the first Data Matrix locator: the closed quad's module
// counts and size, an up-sampled crop for fine symbols, the half-module
// inset onto the outer module centres, sampling and decoding, the filtered
// window retry for dot-peened and etched marks, the half-size store of the
// dot-peen schedule and the report of a located symbol that was not read.
#include <cstring>

#include "datamatrix/dm_locate.h"
#include "datamatrix/dm_sample.h"
#include "frame/context.h"
#include "frame/filters.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "frame/resample.h"
#include "frame/work_image.h"
#include "kxd.h"

namespace {

// Takes a closed quad through to a decoded symbol or an unread report. finishDataMatrixQuad fits
// the module counts, may switch to an enlarged crop, moves the corners inwards and samples. If
// that fails on an uncropped image and a dot-peen or etch option is on, windowRetry points the
// context at a filtered copy and samples again. The context carries the shared state, namely the
// image description, the module counts and the pitch estimates, so a swapped image or active crop
// has to be undone on the way out. Stop requests are polled between steps and passed up as
// KXD_STOP.
constexpr uint32_t kRectangleOption = 0x1;  // searchOptions, property 205
constexpr uint32_t kDotPeenDark = 0x100;    // property 359
constexpr uint32_t kLaserEtch = 0x400;      // property 361
constexpr uint32_t kFocusQuality = 0x4;     // transmitOptions, property 263
constexpr uint32_t kQuarterSizePass = 0x40; // work image of the dot-peen schedule

bool stopped(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0;
}

// Module pitch in tenths of a pixel along sides 0 and 1: the smaller.
int32_t pitchTenths(const DecoderContext *ctx, const int32_t L[4]) {
    // Side 0 runs along the columns and side 1 along the rows: a side of 100 with 24 columns gives
    // 41 tenths. A missing count gives 0, which the callers' lower limit on the pitch turns away.
    const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int64_t p0 = mm.columns > 0 ? 10 * int64_t{L[0]} / mm.columns : 0;
    const int64_t p1 = mm.rows > 0 ? 10 * int64_t{L[1]} / mm.rows : 0;
    return static_cast<int32_t>(p0 < p1 ? p0 : p1);
}

// Compares opposite sides. With percent at 105, lengths of 100 and 104 agree while 100 and 105 do
// not, and two sides of length zero never do.
bool sidesAgree(const SymbolQuad &q, int64_t percent) {
    const FixPoint *c = q.corner;
    const int64_t a = fxmtgt04(c[0].x, c[0].y, c[1].x, c[1].y, 6);
    const int64_t b = fxmtgt04(c[1].x, c[1].y, c[2].x, c[2].y, 6);
    const int64_t d = fxmtgt04(c[2].x, c[2].y, c[3].x, c[3].y, 6);
    const int64_t e = fxmtgt04(c[3].x, c[3].y, c[0].x, c[0].y, 6);
    auto agree = [&](int64_t x, int64_t y) {
        const int64_t hi = x > y ? x : y, lo = x > y ? y : x;
        return 100 * hi < percent * lo;
    };
    return agree(a, d) && agree(b, e);
}

// Stores a clean square of a quarter-size dot-peen pass for the half-size
// sampling: sides within 10 % of each other, corners within about 4 degrees
// of square.
void storeHalfSizeQuad(DecoderContext *ctx, const SymbolQuad &q) {
    // The first quad that qualifies is kept: once flag is set, later calls return here.
    DmHalfSizeQuadStore &store = ctx->dm.halfSizeStore;
    if (!(ctx->active.activeSearchOptions & kDotPeenDark) ||
        !(ctx->toolbox.workImageFlags & kQuarterSizePass) || store.flag != 0)
        return;
    int32_t len[4];
    UnitVector dir[4];
    for (int k = 0; k < 4; ++k) {
        const FixPoint a = q.corner[k], b = q.corner[(k + 1) & 3];
        dir[k] = UnitVector{0, 0};
        len[k] = fxmtgt01(&dir[k], a.x, a.y, b.x, b.y, 6);
    }
    for (int k = 0; k < 4; ++k) {
        // Neighbouring sides are compared, so an oblong fails even when its opposite sides match.
        // Lengths of 110 and 100 are already refused.
        const int64_t x = len[k], y = len[(k + 1) & 3];
        const int64_t hi = x > y ? x : y, lo = x > y ? y : x;
        if (lo <= 0 || 100 * hi >= 110 * lo)
            return;
        const UnitVector &u = dir[k], &v = dir[(k + 1) & 3];
        // The dot product of two neighbouring side directions approaches zero as their corner
        // approaches a right angle.
        if (dmAbsDot(u.x, u.y, v.x, v.y) >= 73144)
            return;
    }
    const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    store.quad = q;
    store.counts[0] = mm.columns;
    store.counts[1] = mm.rows;
    store.flag = 1;
}

// The corner report needs the quad in full-image whole pixels.
void reportCorners(DecoderContext *ctx, const SymbolQuad &q) {
    DecodeResult &r = ctx->result;
    for (int k = 0; k < 4; ++k) {
        // Coordinates have 10 fractional bits, and adding 512 rounds to the nearest pixel: 2560,
        // which is 2.5, gives 3. The conversion to the full image then works on p in place.
        int32_t p[2] = {static_cast<int32_t>((int64_t{q.corner[k].x} + 512) >> 10),
                        static_cast<int32_t>((int64_t{q.corner[k].y} + 512) >> 10)};
        uiiyct00(ctx, p);
        r.corners[k][0] = p[0];
        r.corners[k][1] = p[1];
    }
}

// The image description while the window retry searches its own buffer.
struct ImageSave {
    uint8_t *pixels;
    int32_t width, height, lineDelta;
};

// Copies the description only, not the pixels, so the buffer behind it must outlive the swap.
ImageSave saveImage(const DecoderContext *ctx) {
    const ImageDesc &im = ctx->settings.image;
    return ImageSave{im.pixels, im.width, im.height, im.lineDelta};
}

// Each way out of windowRetry after the first swap has to put the saved description back, or the
// context would go on pointing at the window buffer.
void setImage(DecoderContext *ctx, const ImageSave &s) {
    ImageDesc &im = ctx->settings.image;
    im.pixels = s.pixels;
    im.width = s.width;
    im.height = s.height;
    im.lineDelta = s.lineDelta;
}

// One window sampling: refit with the given half lengths, count, inset and
// sample. 0 decoded, 999, -8 counts rejected, else the sampler's result.
int32_t sampleWindowQuad(DecoderContext *ctx, SymbolQuad *quad, int32_t halfLengths[4],
                         EdgeProbe *countProbe, EdgeProbe *refitProbe, int32_t threshold) {
    // The lines are built first because refitQuadSides takes its probing directions from them. The
    // quad is refitted in place, so the caller sees the improved corners.
    FixLine lines[4];
    quadSideLines(lines, quad);
    refitQuadSides(ctx, quad, lines, refitProbe, halfLengths, threshold);
    if (stopped(ctx))
        return KXD_STOP;
    int32_t I[4], L[4];
    const int32_t f = fitModuleCounts(ctx, I, L, quad, lines, countProbe);
    if (stopped(ctx))
        return KXD_STOP;
    if (f < 0)
        return -8;
    SymbolQuad inset;
    insetSymbolQuad(&inset, quad, lines, I);
    return sampleQuadWithRetry(ctx, &inset);
}

// The retry of dot-peened and etched marks on a smoothed copy of the
// symbol's window in a buffer of its own, at full and at half resolution.
int32_t windowRetry(DecoderContext *ctx, const SymbolQuad &q, const int32_t lengths[4],
                    EdgeProbe *countProbe, EdgeProbe *refitProbe, int32_t threshold) {
    LinearState &lin = ctx->linear;
    DataMatrixState &dm = ctx->dm;
    int32_t tenths = pitchTenths(ctx, lengths);
    // Gives up below a pitch of 3 pixels.
    if (tenths <= 29)
        return -1;
    lin.moduleTenths = tenths;
    const ImageDesc &im = ctx->settings.image;
    if (im.pixels == nullptr)
        return -1;
    int32_t lo[2], hi[2];
    uiiyeb00(ctx, lo, hi, &q, nullptr);
    // The margin of four modules uses the estimate from before the retry; the field is overwritten
    // further down.
    const int64_t grow = 4 * int64_t{lin.moduleEstimate};
    const int64_t left = lo[0] - grow, top = lo[1] - grow;
    int64_t w = hi[0] + grow - left, h = hi[1] + grow - top;
    // Even sizes make the later halving exact.
    w += w & 1;
    h += h & 1;
    // Limits are tested in 64 bits before a pixel is touched: the window must lie inside the image
    // and its bytes must fit dm.window.
    if (left < 0 || top < 0 || left + w >= im.width || top + h >= im.height ||
        w * h > DM_WINDOW_BYTES || w < 3 || h < 3)
        return -1;
    const int32_t W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
    uint8_t *buf = dm.window;
    percic00(buf, im.pixels + top * im.lineDelta + left, W, H, im.lineDelta);
    perclp00(buf, W, H, W, 0);
    if (W < 300 && dm.darkShortageFlag == 1) {
        perchp00(buf, W, H, W);
        perclp00(buf, W, H, W, 0);
        percmp00(buf, dm.windowRows, W, H, W, 2);
    }
    if (stopped(ctx))
        return KXD_STOP;
    const ImageSave saved = saveImage(ctx);
    setImage(ctx, ImageSave{buf, W, H, W});
    SymbolQuad wq = q;
    for (FixPoint &c : wq.corner) {
        // Moves the corners to the window's origin, at 1024 units per pixel: with left = 50, a
        // corner at pixel 60 lands on pixel 10.
        c.x = static_cast<int32_t>(c.x - left * 1024);
        c.y = static_cast<int32_t>(c.y - top * 1024);
    }
    lin.moduleEstimate = tenths / 10;
    int32_t half[4];
    for (int k = 0; k < 4; ++k)
        half[k] = lengths[k] / 2;
    int32_t r = sampleWindowQuad(ctx, &wq, half, countProbe, refitProbe, threshold);
    // A decode, a stop or rejected module counts settle the matter; other results go on to half
    // resolution.
    if (r == 0 || r == KXD_STOP || r == -8) {
        setImage(ctx, saved);
        return r;
    }
    // Half resolution, in place.
    if (percdm01(ctx, buf, buf, W, H, W, 2, 2) != 0) {
        setImage(ctx, saved);
        return -1;
    }
    // The reduced image lies at the start of the same buffer, so its line distance is W / 2 as
    // well.
    setImage(ctx, ImageSave{buf, W / 2, H / 2, W / 2});
    int32_t L[4];
    for (int k = 0; k < 4; ++k) {
        // Corners shrink with the image and start from the refit of the first attempt, as wq was
        // changed in place.
        wq.corner[k].x /= 2;
        wq.corner[k].y /= 2;
        L[k] = lengths[k] / 2;
    }
    tenths = pitchTenths(ctx, L);
    // The limit now applies to the halved pitch, so a symbol needs about 6 pixels per module at
    // full resolution to get this far.
    if (tenths <= 29) {
        setImage(ctx, saved);
        return -1;
    }
    lin.moduleTenths = tenths;
    lin.moduleEstimate = tenths / 10;
    for (int k = 0; k < 4; ++k)
        half[k] = L[k] / 2;
    r = sampleWindowQuad(ctx, &wq, half, countProbe, refitProbe, threshold);
    setImage(ctx, saved);
    if (r == 0 || r == KXD_STOP || r == -8)
        return r;
    return -1;
}

} // namespace

// Sides 0 and 2 point the same way, as do sides 1 and 3. The signs in insetSymbolQuad and the
// starting corners and step directions in refitQuadSides depend on these directions.
void quadSideLines(FixLine lines[4], const SymbolQuad *quad) {
    const FixPoint *c = quad->corner;
    fxmtdr00(&lines[0], c[0].x, c[0].y, c[1].x, c[1].y);
    fxmtdr00(&lines[1], c[2].x, c[2].y, c[1].x, c[1].y);
    fxmtdr00(&lines[2], c[3].x, c[3].y, c[2].x, c[2].y);
    fxmtdr00(&lines[3], c[3].x, c[3].y, c[0].x, c[0].y);
}

void insetSymbolQuad(SymbolQuad *out, const SymbolQuad *quad, const FixLine lines[4],
                     const int32_t insets[4]) {
    const FixPoint *c = quad->corner;
    auto term = [&](int side, int axis) {
        const int64_t d = axis == 0 ? lines[side].dirX : lines[side].dirY;
        // Insets are in tenths, hence the division by 10 below: an inset of 15 along a direction
        // component of 1024 shifts by 1536, one and a half pixels.
        return int64_t{insets[side]} * d;
    };
    for (int axis = 0; axis < 2; ++axis) {
        auto at = [&](int k) -> int64_t { return axis == 0 ? c[k].x : c[k].y; };
        // Signs follow the line directions so that each corner moves inwards: side 0 leaves corner
        // 0 and is added, side 3 arrives there and is subtracted.
        const int64_t v0 = at(0) + (term(0, axis) - term(3, axis)) / 10;
        const int64_t v1 = at(1) - (term(0, axis) + term(1, axis)) / 10;
        const int64_t v2 = at(2) + (term(1, axis) - term(2, axis)) / 10;
        const int64_t v3 = at(3) + (term(2, axis) + term(3, axis)) / 10;
        // The four values of an axis are complete before one is stored, so out may be the same
        // quad as the input.
        const int64_t v[4] = {v0, v1, v2, v3};
        for (int k = 0; k < 4; ++k) {
            if (axis == 0)
                out->corner[k].x = static_cast<int32_t>(v[k]);
            else
                out->corner[k].y = static_cast<int32_t>(v[k]);
        }
    }
}

int32_t sampleQuadWithRetry(DecoderContext *ctx, SymbolQuad *quad) {
    int32_t r = dsmlue00(ctx, quad, 1, 0);
    if (r == KXD_STOP || stopped(ctx))
        return KXD_STOP;
    const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    // A result of -1 earns a second sampling with the third argument at 0, for smaller symbols: 48
    // x 48 sums to 96 and qualifies, 52 x 52 sums to 104 and does not.
    if (r == -1 && mm.columns + mm.rows <= 103) {
        r = dsmlue00(ctx, quad, 0, 0);
        if (r == KXD_STOP || stopped(ctx))
            return KXD_STOP;
    }
    return r;
}

// Sides that cannot be refitted keep their old line. The probe's fields are overwritten here, so
// the caller should not count on their earlier values.
void refitQuadSides(DecoderContext *ctx, SymbolQuad *quad, FixLine lines[4], EdgeProbe *probe,
                    const int32_t halfLengths[4], int32_t threshold) {
    probe->length = 6;
    probe->span = 1;
    probe->ratioNum = threshold / 4;
    probe->polaritySign = ctx->linear.polarity;
    // The corner at which each line starts, matching quadSideLines.
    static constexpr int kFrom[4] = {0, 2, 3, 3};
    bool refitted[4] = {};
    for (int i = 0; i < 4; ++i) {
        const int32_t dx = lines[i].dirX, dy = lines[i].dirY;
        probe->normalX = dx;
        probe->normalY = dy;
        // The step is the line direction turned by a quarter. Sides 0 and 3 run around the quad
        // one way and sides 1 and 2 the other, so the opposite sign keeps the steps on the same
        // side of the outline.
        if (i == 0 || i == 3) {
            probe->stepX = -dy;
            probe->stepY = dx;
        } else {
            probe->stepX = dy;
            probe->stepY = -dx;
        }
        probe->halfWidth = halfLengths[i] / 2;
        // Corners are not changed until the loop is over, so each side is probed from the quad as
        // it was given.
        const FixPoint from = quad->corner[kFrom[i]];
        FixLine fit{};
        if (poeeBr01(ctx, &fit, from.x, from.y, probe) == 0) {
            lines[i] = fit;
            refitted[i] = true;
        }
    }
    FixPoint *c = quad->corner;
    FixPoint p{};
    // A corner moves only when both sides meeting there were refitted and their lines intersect;
    // otherwise the old corner stands.
    if (refitted[0] && refitted[1] && fxmtpi00(&p, lines[0], lines[1]) == 0)
        c[1] = p;
    if (refitted[1] && refitted[2] && fxmtpi00(&p, lines[1], lines[2]) == 0)
        c[2] = p;
    if (refitted[2] && refitted[3] && fxmtpi00(&p, lines[2], lines[3]) == 0)
        c[3] = p;
    if (refitted[0] && refitted[3] && fxmtpi00(&p, lines[0], lines[3]) == 0)
        c[0] = p;
}

// Returns 0 for a decoded symbol, KXD_STOP on a stop, and -8 straight away when the counts do not
// suit, without an unread report. Failures after sampling are reported before they are returned.
int32_t finishDataMatrixQuad(DecoderContext *ctx, SymbolQuad *quad, FixLine lines[4],
                             EdgeProbe *countProbe, EdgeProbe *refitProbe, int32_t refitThreshold) {
    LinearState &lin = ctx->linear;
    const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const ActiveSettings &act = ctx->active;
    int32_t I[4], L[4];
    int32_t f = fitModuleCounts(ctx, I, L, quad, lines, countProbe);
    if (f == KXD_STOP || stopped(ctx))
        return KXD_STOP;
    const bool rectangles = (act.activeSearchOptions & kRectangleOption) != 0;
    if (f != 0 || (!rectangles && mm.columns != mm.rows))
        return -8;
    // The size limits (properties 545 and 546) hold for every symbol.
    const int32_t smallest = ctx->tuning.tuning[4], largest = ctx->tuning.tuning[5];
    // The column count alone is tested, and a count below the minimum still passes when sides 0
    // and 2 are both no longer than 40.
    if (mm.columns > largest || (mm.columns < smallest && (L[0] > 40 || L[2] > 40)))
        return -8;

    // Sides whose module pitch is at least 2.6 pixels.
    int32_t coarse = 0;
    // Each comparison adds 0 or 1. With 24 columns a side needs a length of 63, since 630 reaches
    // 624 and 620 does not.
    coarse += 10 * int64_t{L[0]} >= 26 * int64_t{mm.columns};
    coarse += 10 * int64_t{L[2]} >= 26 * int64_t{mm.columns};
    coarse += 10 * int64_t{L[1]} >= 26 * int64_t{mm.rows};
    coarse += 10 * int64_t{L[3]} >= 26 * int64_t{mm.rows};
    // No enlargement is made when the pitch is sufficient or when the search already runs on a
    // work image or in the work buffer.
    const bool plain = coarse == 4 || (ctx->settings.edgeThresholdLevel != 0 && coarse >= 2) ||
                       ctx->toolbox.workImageFlags != 0 || tbxInWorkBuffer(ctx);
    SymbolQuad inset{};
    SymbolQuad crop{};
    FixPoint origin{};
    bool cropped = false;
    if (!plain) {
        // A result of 0 means that the crop is in force, and percrd00 must then be called on each
        // path out, the stop path included. Other results carry on with the uncropped quad.
        const int32_t z = percbz00(ctx, &crop, quad, &origin, 5);
        if (z == KXD_STOP || stopped(ctx)) {
            if (z == 0)
                percrd00(ctx);
            return KXD_STOP;
        }
        if (z == 0) {
            cropped = true;
            const int32_t tenths = pitchTenths(ctx, L);
            lin.moduleTenths = tenths;
            // The crop has twice the resolution, so the estimate in whole pixels is tenths / 5
            // instead of tenths / 10: 23 tenths give 4.
            lin.moduleEstimate = tenths / 5;
            FixLine cropLines[4];
            quadSideLines(cropLines, &crop);
            refitQuadSides(ctx, &crop, cropLines, refitProbe, L, refitThreshold);
            f = fitModuleCounts(ctx, I, L, &crop, cropLines, countProbe);
            if (f == KXD_STOP || stopped(ctx)) {
                percrd00(ctx);
                return KXD_STOP;
            }
            if (f < 0) {
                percrd00(ctx);
                return -8;
            }
            insetSymbolQuad(&inset, &crop, cropLines, I);
        }
    }
    if (!cropped)
        insetSymbolQuad(&inset, quad, lines, I);

    // Stored before sampling, so the quad is kept whether or not this pass decodes.
    storeHalfSizeQuad(ctx, inset);

    int32_t r = dsmlue00(ctx, &inset, 1, 1);
    // A stop replaces even a successful result, but the return waits until the crop has been
    // undone below.
    if (r != KXD_STOP && stopped(ctx))
        r = KXD_STOP;
    // Larger symbols get the second sampling too if opposite sides differ by less than 5 %.
    if (r == -1 && (mm.columns + mm.rows <= 103 || sidesAgree(inset, 105))) {
        r = dsmlue00(ctx, &inset, 0, 0);
        if (r != KXD_STOP && stopped(ctx))
            r = KXD_STOP;
    }
    if (cropped)
        percrd00(ctx);
    if (r == KXD_STOP)
        return KXD_STOP;
    // The retry starts from the given quad and the context's own image, which is why it is left
    // out after a crop. Its result replaces that of the sampler.
    if (!cropped && r < 0 && (act.activeSearchOptions & (kDotPeenDark | kLaserEtch))) {
        const int32_t w = windowRetry(ctx, *quad, L, countProbe, refitProbe, refitThreshold);
        if (w == KXD_STOP)
            return KXD_STOP;
        r = w;
    }
    if (r == 0) {
        // The corners of the quad as it was given; a mirrored read exchanges
        // corners 0 and 2 as the sampler did.
        SymbolQuad q = *quad;
        if (ctx->result.resultFlags & 1) {
            const FixPoint t = q.corner[0];
            q.corner[0] = q.corner[2];
            q.corner[2] = t;
        }
        dmStoreResultGeometry(ctx, &q);
        if (act.activeTransmitOptions & kFocusQuality)
            uildcm00(ctx);
        return 0;
    }
    if (cropped) {
        // Takes the corners from the crop back to the image it was cut from: halve, then add the
        // origin. An offset of 4096 in the crop is 2048 here.
        for (FixPoint &c : inset.corner) {
            c.x = static_cast<int32_t>(origin.x + int64_t{c.x} / 2);
            c.y = static_cast<int32_t>(origin.y + int64_t{c.y} / 2);
        }
    }
    dmReportUnread(ctx, &inset);
    return r;
}

void dmStoreResultGeometry(DecoderContext *ctx, const SymbolQuad *quad) {
    const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    ResultGeometry &g = ctx->toolbox.geometry;
    // The counts are copied before uiiyae00 is called with the quad.
    g.columns = mm.columns;
    g.rows = mm.rows;
    uiiyae00(ctx, quad, SYM_DATAMATRIX, 0);
}

void dmReportUnread(DecoderContext *ctx, const SymbolQuad *quad) {
    const KXD_Callback status = ctx->settings.callbacks.status;
    DecodeResult &res = ctx->result;
    // The status changes at the end of this function, so a second call for the same result returns
    // here unless the failure status has been set again.
    if (status == nullptr || res.status != StatusFailureDecodeDM)
        return;
    int32_t &count = ctx->dm.failureReportCount;
    const bool first = count == 0;
    // Stopping at INT32_MAX keeps the counter from wrapping, which could otherwise bring it back
    // to 0 and repeat the first report.
    if (count < INT32_MAX)
        ++count;
    // The callback runs for the first failure alone, with the corners already filled in and the
    // status not yet changed; later ones are just counted and have their status updated.
    if (first) {
        reportCorners(ctx, *quad);
        status(cdnrgt00(ctx));
    }
    res.status = StatusFoundDataMatrix;
}
