// Decode entry and operation modes: KXD_Decode freezes the active settings,
// optionally binarises the search window, resets the per-decode state and
// runs the decode driver; KXD_Operate runs the operation mode of property 300.
#include <cstring>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/kxd_internal.h"
#include "frame/services.h"
#include "kxd.h"

namespace {

// One side of a window clamped to the image: a start before the image moves
// to 0 (shortening the side), a zero or too long side runs to the edge.
void clampSpan(int32_t start, int32_t length, int32_t limit, int32_t *outStart,
               int32_t *outLength) {
    // Held in 64 bits so that the sum of start and length cannot overflow.
    int64_t s = start;
    int64_t l = length;
    if (s < 0) {
        if (l > 0) {
            // Start -10 with length 30 becomes 0 with length 20. With length 5 nothing is left,
            // and the start must move to the limit, or the negative length would be taken below as
            // running to the edge.
            l += s;
            if (l <= 0) // entirely before the image
                s = limit;
        }
        if (s < 0)
            s = 0;
    }
    if (s >= limit) {
        *outStart = limit;
        *outLength = 0;
        return;
    }
    if (l <= 0 || s + l > limit)
        l = limit - s;
    *outStart = static_cast<int32_t>(s);
    *outLength = static_cast<int32_t>(l);
}

// Holds the pointer and the geometry, not the pixels: changes made to the grey values themselves
// are not undone.
struct SavedImage {
    uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t lineDelta;
};

SavedImage saveImage(const ImageDesc &im) {
    return {im.pixels, im.width, im.height, im.lineDelta};
}

// The caller's image description comes back on every exit of a decode.
// A cropped colour image included: the driver reports its crop apart.
void restoreImage(DecoderContext *ctx, const SavedImage &saved) {
    ImageDesc &im = ctx->settings.image;
    im.pixels = saved.pixels;
    im.lineDelta = saved.lineDelta;
    im.width = saved.width;
    im.height = saved.height;
    // Set to zero, not restored, since the offset only has meaning while a decode works on half of
    // an image.
    im.xOffset = 0;
    toolbox_endDecode(ctx);
}

// callTime is taken on entry to KXD_Decode, so startDelay covers binarising and resetting. The
// unsigned difference stays right when the millisecond clock wraps.
void startTimeBase(DecoderContext *ctx, uint32_t callTime) {
    const uint32_t start = rtc_now_ms();
    ctx->time.decodeStartMs = start;
    ctx->time.resultStartMs = start;
    // uiiytp00 makes no progress calls while this is 0, so setting it also switches them on.
    ctx->time.progressDueMs = start + 1;
    ctx->result.startDelay = static_cast<int32_t>(start - callTime);
}

void resetPerDecode(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    DecodeResult &r = ctx->result;
    // A stop requested before the decode is dropped here; only one made from now on ends it.
    s.stopFlag = 0;
    s.resultCount = 0;
    ctx->time.timeOffsetMs = 0;
    std::memset(r.passTimes, 0, sizeof r.passTimes);
    r.resultFlags = 0;
    r.secondDataLength = 0;
    std::memset(r.secondDataWords, 0, sizeof r.secondDataWords);
    ctx->report.currentIndex = 0;
    ctx->report.word484 = 0;
    ctx->qr.failureReportCount = 0;
    ctx->qr.microFailureReportCount = 0;
    ctx->dm.failureReportCount = 0;
    ctx->aztec.failureCount = 0;
    ctx->aztec.retryState = 0;
    ctx->dm.quadFailureCount = 0;
    ctx->dm.halfSizeStore.flag = 0;
    ctx->dm.secondFailedCount = 0;
    ctx->linear.region.regionCount = 0;
    regionMemory_reset(ctx);
    // Consecutive failed 17-line reads count within one image: an earlier
    // image's failures must not decide where this one records a failed
    // linear region.
    ctx->linear.linearFailCount = 0;
    ctx->twoLine.fineFlag = 0;
    ctx->linear.compositeSearchState = 0;
    ctx->linear.compositeLinkRuns = 0;
    ctx->linear.compositeLinkedCount = 0;
    toolbox_beginDecode(ctx);
    // The same reset that uiiydr00 applies between symbols. It also sets resultStartMs, which
    // startTimeBase replaces afterwards.
    uiiyrf00(ctx);
}

// Treats a 1280 pixel wide image as two 640 pixel halves, right one first. The line step stays
// that of the full image, so each half is a view of the same rows, and uiiydr00 adds xOffset to
// bring corners back to full-image coordinates. KXD_Decode restores the description.
int32_t decodeTwoFieldImage(DecoderContext *ctx, uint32_t callTime) {
    ImageDesc &im = ctx->settings.image;
    ActiveSettings &a = ctx->active;
    uint8_t *left = im.pixels;
    im.width = 640;
    im.pixels = left + 640;
    im.xOffset = 640;
    startTimeBase(ctx, callTime);
    uint32_t t0 = rtc_now_ms();
    int32_t rc = frameServices().runDecodePasses(ctx);
    ctx->result.passTimes[2] = static_cast<int32_t>(rtc_now_ms() - t0);

    // A symbol found in the right half ends the decode. Delivery clears the
    // result after each symbol, so the count of delivered results says it
    // as well as a status that is still standing.
    const bool quick = (a.activeSearchOptions & SEARCH_QUICK_MODE) != 0;
    const int32_t status = ctx->result.status;
    if (status == StatusDecodeSuccess || (quick && status > 0) || ctx->settings.resultCount > 0)
        return rc;
    // Zero means no limit, as in uiiytp00, and is left alone.
    if (static_cast<int32_t>(a.activeTimeLimits) > 0) {
        const uint32_t giveUp = a.activeTimeLimits & 0xFFFFu;
        const auto locate = static_cast<int32_t>(static_cast<int16_t>(a.activeTimeLimits >> 16));
        // The left half gets a quarter of each limit, rounded, with the decode time added to the
        // low half because the time base is not restarted. Limits of 400 (low) and 200 (high) with
        // a decode time of 120 become 220 and 50.
        a.activeTimeLimits = static_cast<uint32_t>(ctx->result.decodeTime) + ((giveUp + 2) >> 2) +
                             (static_cast<uint32_t>((locate + 2) >> 2) << 16);
    }
    im.xOffset = 0;
    im.pixels = left;
    t0 = rtc_now_ms();
    rc = frameServices().runDecodePasses(ctx);
    ctx->result.passTimes[3] = static_cast<int32_t>(rtc_now_ms() - t0);
    return rc;
}

} // namespace

// Later code reads these copies, so KXD_Decode can override them for one decode without touching
// the caller's settings. The last two copies are kept in the settings structure itself.
void kxd_freezeSettings(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ActiveSettings &a = ctx->active;
    a.activeSymbologyMask = s.symbologyMask;
    a.activeSymbologyMaskEx = s.symbologyMaskEx;
    a.activeTransmitOptions = s.transmitOptions;
    a.activeSymbologyOptions = s.symbologyOptions;
    a.activeSearchOptions = s.searchOptions;
    a.activeGeneralOptions = s.generalOptions;
    a.activeEnhanceOptions = s.enhanceOptions;
    a.activeTimeLimits = s.timeLimits;
    s.activeVerifyStandard = s.verifyStandard;
    s.activeResultFormatMode = s.resultFormatMode;
}

// Overwrites the caller's pixels inside the search window with two levels. The threshold lies
// between the mean of the darkest and the mean of the brightest samples.
void kxd_binariseWindow(DecoderContext *ctx) {
    const ImageDesc &im = ctx->settings.image;
    const RegionOfInterest &roi = ctx->settings.searchWindow;
    if (im.pixels == nullptr || im.width <= 0 || im.height <= 0 || im.lineDelta < im.width)
        return;
    int32_t x0, w, y0, h;
    clampSpan(roi.left, roi.width, im.width, &x0, &w);
    clampSpan(roi.top, roi.height, im.height, &y0, &h);
    if (w <= 0 || h <= 0)
        return;

    int32_t *hist = ctx->buffers.histogram;
    std::memset(ctx->buffers.histogram, 0, sizeof ctx->buffers.histogram);
    for (int32_t y = y0; y < y0 + h; y += 2) {
        const uint8_t *row = im.pixels + static_cast<intptr_t>(y) * im.lineDelta;
        for (int32_t x = x0; x < x0 + w; x += 2)
            hist[row[x]]++;
    }

    // Every second pixel of every second row is counted, about a quarter of the window, so 1/64 of
    // its area is about one sixteenth of the samples. A 640 x 480 window has 76800 samples and
    // enough is 4800.
    const int64_t enough = (static_cast<int64_t>(w) * h) / 64;
    int64_t count = 0, sum = 0;
    int32_t dark = 0;
    int32_t stopLevel = 0;
    for (int32_t level = 0; level < 256; level++) {
        count += hist[level];
        sum += static_cast<int64_t>(hist[level]) * level;
        // There are always more samples than enough, even in a 1 x 1 window, so this point is
        // reached and count is not zero in the division.
        if (count > enough) {
            dark = static_cast<int32_t>(sum / count);
            stopLevel = level;
            break;
        }
    }
    // Three times a grey level (765 = 3 * 255), kept unscaled so that the weighting below rounds
    // only once more.
    int32_t bright3 = 765;
    count = 0;
    sum = 0;
    // Includes stopLevel itself, so a window of one single grey level still finds its bright mean
    // there.
    for (int32_t level = 255; level >= stopLevel; level--) {
        count += hist[level];
        sum += static_cast<int64_t>(hist[level]) * level;
        if (count > enough) {
            bright3 = static_cast<int32_t>((3 * sum) / count);
            break;
        }
    }
    // Weighs dark 5 to bright 3, which puts the threshold below the midpoint: dark 40 and bright
    // 200 give (200 + 600) / 8 = 100. A pixel equal to the threshold turns dark, so a uniform
    // window becomes all 1.
    const int32_t threshold = (5 * dark + bright3) / 8;
    for (int32_t y = y0; y < y0 + h; y++) {
        uint8_t *row = im.pixels + static_cast<intptr_t>(y) * im.lineDelta;
        for (int32_t x = x0; x < x0 + w; x++)
            row[x] = (row[x] > threshold) ? 255 : 1;
    }
}

extern "C" int KXD_Decode(int handle) {
    const uint32_t callTime = rtc_now_ms();
    if (cdnrck00(handle) != 0)
        return KXD_ERR_HANDLE;
    DecoderContext *ctx = kxd_context();
    DecoderSettings &s = ctx->settings;
    DecodeResult &r = ctx->result;

    // With nothing enabled the call ends before the freeze and the reset, so the status and the
    // delivered count keep their earlier values.
    if (s.symbologyMask == 0 && s.symbologyMaskEx == 0) {
        r.dataLength = 0;
        r.symbology = 0;
        r.symbologyEx = 0;
        r.symbolTime = 0;
        r.decodeTime = 0;
        return KXD_ERR_NO_SYMBOLOGY;
    }

    // Must come before the binarising branch, which replaces two of the frozen values.
    kxd_freezeSettings(ctx);
    ActiveSettings &a = ctx->active;

    if (s.generalOptions & 1u) {
        kxd_binariseWindow(ctx);
        a.activeSearchOptions = 1;
        // Zero makes uiiydr00 skip the formatting step for this decode.
        s.activeResultFormatMode = 0;
    }

    resetPerDecode(ctx);

    // Has to be taken before decodeTwoFieldImage changes the pixel pointer and width.
    const SavedImage saved = saveImage(s.image);
    int32_t rc;
    if ((a.activeSearchOptions & SEARCH_TWO_FIELD) && s.image.width == 1280) {
        rc = decodeTwoFieldImage(ctx, callTime);
    } else {
        s.image.xOffset = 0;
        startTimeBase(ctx, callTime);
        rc = frameServices().runDecodePasses(ctx);
    }
    restoreImage(ctx, saved);
    return rc;
}

namespace {

int32_t agcVerdict(int32_t scale) {
    if (scale < 100)
        return -1;
    return scale == 100 ? 0 : 1;
}

} // namespace

// Clears the status and operation result, then runs one mode. The counters carry over from call to
// call, so in the cellphone modes the reported status depends on earlier calls as well.
extern "C" int KXD_Operate(int handle) {
    if (cdnrck00(handle) != 0)
        return KXD_ERR_HANDLE;
    DecoderContext *ctx = kxd_context();
    DecoderSettings &s = ctx->settings;
    DecodeResult &r = ctx->result;
    OperateCounters &c = operateCounters;

    r.operationResult = 0;
    r.status = StatusNoBarcodeFound;
    // Counts calls in every mode, unknown ones included; the motion and quick decode modes set it
    // back to zero.
    c.callCount++;
    const bool analysisSet = s.captureMode != 0;

    switch (s.operationMode) {
    case OpModeDec:
        return KXD_Decode(handle);
    case OpModeAgc:
        r.operationResult = frameServices().cgacpg00(ctx, 6);
        return 0;
    case OpModeMotion:
        c.callCount = 0;
        c.decodedFlag = 0;
        frameServices().runMotionStep(ctx);
        return 0;
    case OpModeCellphone: {
        const int32_t scene = frameServices().ptenrd00(ctx, 8);
        if (scene >= 30 && scene <= 39)
            r.status = StatusFoundCellphone;
        return 0;
    }
    case OpModeDecCellphone:
    case OpModeDecAgcCellphone: {
        // Runs before the decode, so its result is there even when nothing is read.
        if (s.operationMode == OpModeDecAgcCellphone && analysisSet)
            r.operationResult = frameServices().cgacpg00(ctx, 6);
        const int rc = KXD_Decode(handle);
        if (r.status >= StatusDecodeSuccess) {
            c.decodedFlag = 1;
            c.missCount = 0;
        } else if (c.decodedFlag) {
            // After an earlier success, the first two misses keep the decode's own status, except
            // that a found 1D section is not reported. From the third miss in a row on, the status
            // is forced to no barcode found.
            if (r.status == StatusFoundSection1D)
                r.status = StatusNoBarcodeFound;
            c.missCount++;
            if (c.missCount >= 3)
                r.status = StatusNoBarcodeFound;
        } else if (c.callCount == 1 || c.callCount == 2 || c.callCount == 4) {
            // Before the first success the status follows the call number alone. With a capture
            // mode set, calls 1 to 4 report 1D section, 1D section, cellphone, 1D section; without
            // one the two are swapped. Later calls report no barcode found.
            r.status = analysisSet ? StatusFoundSection1D : StatusFoundCellphone;
        } else if (c.callCount == 3) {
            r.status = analysisSet ? StatusFoundCellphone : StatusFoundSection1D;
        } else {
            r.status = StatusNoBarcodeFound;
        }
        return rc;
    }
    case OpModeQuickdecAgcMotion:
    case OpModeQuickdecMotion: {
        c.callCount = 0;
        c.decodedFlag = 0;
        // Quick mode for this one decode; the caller's own setting of the
        // bit comes back afterwards.
        const uint32_t quickBefore = s.searchOptions & SEARCH_QUICK_MODE;
        // Set in the settings, not in the active copy, because KXD_Decode freezes the settings
        // again and would overwrite it.
        s.searchOptions |= SEARCH_QUICK_MODE;
        const int rc = KXD_Decode(handle);
        // Puts back this one bit only, so other search options changed by a callback during the
        // decode are kept.
        s.searchOptions = (s.searchOptions & ~SEARCH_QUICK_MODE) | quickBefore;
        if (r.status < StatusDecodeSuccess) {
            frameServices().runMotionStep(ctx);
            r.operationResult = 0;
        }
        if (s.operationMode == OpModeQuickdecAgcMotion)
            r.operationResult = agcVerdict(frameServices().cgacpg00(ctx, 6));
        // The quick modes last for one call: the next KXD_Operate is a plain decode unless the
        // mode is set again. The test above needs the old value, so this comes after it.
        s.operationMode = OpModeDec;
        return rc;
    }
    case OpModeDec_2ImageAlternate:
    case OpModeDecAgc_2ImageAlternate: {
        if (s.operationMode == OpModeDecAgc_2ImageAlternate && analysisSet)
            r.operationResult = frameServices().cgacpg00(ctx, 6);
        const int rc = KXD_Decode(handle);
        // Without a capture mode a success is reported as cellphone found; with one, everything
        // except a success is. The return value remains that of the decode.
        if (!analysisSet) {
            if (r.status == StatusDecodeSuccess)
                r.status = StatusFoundCellphone;
        } else if (r.status != StatusDecodeSuccess) {
            r.status = StatusFoundCellphone;
        }
        return rc;
    }
    default:
        return KXD_ERR_VALUE;
    }
}
