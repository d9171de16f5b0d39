// The decode driver. It converts a colour image into the grey buffer when
// asked, chooses one pass strategy (quick mode, reduced-resolution retry,
// up-sampling, decimation, filtering, direct part marks, half-size pass
// first, edge-enhanced retry, or the plain pass with a half-size second
// look), runs the search passes and restores the caller's image
// description before it returns.
#include "frame/driver.h"

#include <cstring>
#include <initializer_list>

#include "frame/context.h"
#include "frame/dark_border.h"
#include "frame/dpm_api.h"
#include "frame/filters.h"
#include "frame/frame_hooks.h"
#include "frame/kxd_internal.h"
#include "frame/resample.h"
#include "frame/search_locators.h"
#include "frame/zoom_pass.h"
#include "kxd.h"

namespace {

constexpr uint32_t kQuickMode = 0x10000000;
constexpr uint32_t kTwoField = 0x4000000;
constexpr uint32_t kDpmMask = 0x2100CF0C;
constexpr uint32_t kDpmDotPeenDark = 0x100;
constexpr uint32_t kDpmDotPeenLight = 0x200;
constexpr uint32_t kDpmLaser = 0x400;
constexpr uint32_t kDpmDotPeen2 = 0x800;
constexpr uint32_t kLowContrastPass = 0x40;
constexpr uint32_t kTwoDimensional = 0x1F00001E; // bits 1-4 and 24-28
constexpr int64_t kWorkLimit = 1228800;
constexpr int64_t kHalfCopyLimit = 1310720;
constexpr int64_t kEnhanceLimit = 614400;
constexpr int32_t kDpmHalfOffset = 921600;

struct SavedDesc {
    uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t lineDelta;
    RegionOfInterest window;
};

int32_t pass(DecoderContext *ctx, int32_t first) {
    return searchLocators().dtcsmo00(ctx, first);
}

void setImage(DecoderContext *ctx, uint8_t *pixels, int32_t w, int32_t h, int32_t lineDelta) {
    ImageDesc &im = ctx->settings.image;
    im.pixels = pixels;
    im.width = w;
    im.height = h;
    im.lineDelta = lineDelta;
}

void halveWindow(RegionOfInterest &w) {
    w.left /= 2;
    w.top /= 2;
    w.width /= 2;
    w.height /= 2;
}

// The search window clamped to the image (as the search pass clamps it),
// into a copy.
RegionOfInterest clampedWindow(const RegionOfInterest &w, int32_t width, int32_t height) {
    RegionOfInterest r = w;
    int64_t left = w.left, top = w.top;
    if (left < 0 || left >= width)
        left = 0;
    if (top < 0 || top >= height)
        top = 0;
    int64_t right = int64_t{w.left} + w.width;
    if (right <= 0 || right >= width)
        right = width;
    int64_t bottom = int64_t{w.top} + w.height;
    if (bottom <= 0 || bottom > height)
        bottom = height;
    r.left = static_cast<int32_t>(left);
    r.top = static_cast<int32_t>(top);
    r.width = static_cast<int32_t>(right > left ? right - left : 0);
    r.height = static_cast<int32_t>(bottom > top ? bottom - top : 0);
    return r;
}

uint32_t elapsed(const DecoderContext *ctx) {
    return rtc_now_ms() - ctx->time.decodeStartMs;
}

bool limitsActive(const DecoderContext *ctx) {
    return static_cast<int32_t>(ctx->active.activeTimeLimits) > 0;
}

int32_t quickTime(const DecoderContext *ctx) {
    const DecoderSettings &s = ctx->settings;
    if (s.quickPassTime != 0)
        return s.quickPassTime;
    if (s.image.width == 640)
        return s.timeoutFactor;
    return (3 * s.timeoutFactor + 1) / 2;
}

// Decode start restarts (DPM rounds), carrying the time spent so far.
void restartTimeBase(DecoderContext *ctx) {
    TimeBudget &t = ctx->time;
    const uint32_t now = rtc_now_ms();
    t.timeOffsetMs += now - t.decodeStartMs;
    t.decodeStartMs = now;
    t.progressDueMs = now + 1;
}

bool delivered(const DecoderContext *ctx) {
    return ctx->settings.resultCount > 0;
}

bool stoppedWithData(const DecoderContext *ctx, int32_t rc) {
    return rc == KXD_STOP && ctx->result.dataLength > 0;
}

// Saturation flag of a 2592 x 1936 colour image (4 bytes a pixel).
uint8_t saturation(const uint8_t *src, int32_t lineDelta) {
    bool byte0Full = false, byte1Full = false;
    int32_t byte1Min = 255;
    for (int32_t row = 1040; row <= 1296; row += 32) {
        const uint8_t *p = src + static_cast<intptr_t>(row) * lineDelta * 4;
        for (int32_t k = 0; k < 49; k++) {
            const uint8_t *px = p + static_cast<intptr_t>(1248 + 2 * k) * 4;
            byte0Full = byte0Full || px[0] == 255;
            byte1Full = byte1Full || px[1] == 255;
            if (px[1] < byte1Min)
                byte1Min = px[1];
        }
    }
    return (byte0Full || (byte1Full && byte1Min > 150)) ? 1 : 0;
}

// Colour to grey into the grey buffer; the grey image becomes current.
void convertColour(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ImageDesc &im = s.image;
    ColourCrop &crop = ctx->search.colourCrop;
    crop = ColourCrop{};
    if (s.colourFormat < 1 || s.colourFormat > 3 || im.greyBuffer == nullptr ||
        im.pixels == nullptr || im.width <= 0 || im.height <= 0 || im.lineDelta < im.width)
        return;
    static const int32_t weights[3][3] = {{0, 324, 700}, {512, 0, 512}, {117, 601, 306}};
    const int32_t *wt = weights[s.colourFormat - 1];
    int32_t left = 0, top = 0, w = im.width, h = im.height, step = 1;
    bool cropped = false;
    if (im.width == 2592 && im.height == 1936) {
        ctx->result.saturationFlag = saturation(im.pixels, im.lineDelta);
        left = 492;
        top = 400;
        w = 1608;
        h = 1536;
        cropped = true;
    } else if (im.width == 3264 && im.height == 2448) {
        left = 694;
        top = 552;
        w = 1876;
        h = 1896;
        step = 2;
        cropped = true;
    }
    const int32_t gw = w / step, gh = h / step;
    uint8_t *dst = im.greyBuffer;
    for (int32_t y = 0; y < gh; y++) {
        const uint8_t *row =
            im.pixels + (static_cast<intptr_t>(top + y * step) * im.lineDelta + left) * 4;
        for (int32_t x = 0; x < gw; x++) {
            const uint8_t *px = row + static_cast<intptr_t>(x * step) * 4;
            dst[static_cast<intptr_t>(y) * gw + x] =
                static_cast<uint8_t>((wt[0] * px[0] + wt[1] * px[1] + wt[2] * px[2]) >> 10);
        }
    }
    const bool centreAim = (gw == 1608 && gh == 1536) || (!cropped && gw == 1876 && gh == 1896);
    setImage(ctx, im.greyBuffer, gw, gh, gw);
    toolbox_setOriginalImagePointer(ctx, im.greyBuffer);
    ctx->toolbox.fullImageWidth = gw;
    ctx->toolbox.fullImageHeight = gh;
    ctx->toolbox.fullImageLineDelta = gw;
    if (centreAim)
        s.aimingPoint = (static_cast<uint32_t>(gw / 2) << 16) | static_cast<uint32_t>(gh / 2);
    if (cropped)
        crop = ColourCrop{left, top, w, h, step, gw, gh};
}

int32_t quickStrategy(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ActiveSettings &a = ctx->active;
    ToolboxState &tb = ctx->toolbox;
    const uint32_t keepLimits = a.activeTimeLimits;
    const uint32_t keepOptions = a.activeSearchOptions;
    if (limitsActive(ctx))
        ctx->time.searchDeadlineMs = rtc_now_ms() + static_cast<uint32_t>(quickTime(ctx));
    const int32_t w = s.image.width, h = s.image.height;
    const int32_t m = w / 20;
    s.searchWindow = RegionOfInterest{m, m, w - 2 * m, h - 2 * m};
    int32_t rc = pass(ctx, 1);
    if (rc != KXD_STOP && ctx->result.status == 0) {
        if (limitsActive(ctx)) {
            const int32_t more =
                s.quickPassTime != 0 ? s.quickPassTime : (3 * s.timeoutFactor + 1) / 2;
            ctx->time.searchDeadlineMs += static_cast<uint32_t>(more);
        }
        const RegionOfInterest win = s.searchWindow;
        tb.workOriginX = m;
        tb.workOriginY = m;
        const int32_t d = percdm00(ctx, win.left, win.top, win.width, win.height);
        if (d == KXD_STOP) {
            rc = KXD_STOP;
        } else if (d == 0) {
            perclp00(tb.workPixels, tb.workWidth, tb.workHeight, tb.workWidth, 0);
            percmd00(ctx);
            tb.workImageFlags = 0x81;
            s.searchWindow = RegionOfInterest{0, 0, tb.workWidth, tb.workHeight};
            rc = pass(ctx, 0);
            a.activeSearchOptions = keepOptions;
            tb.workImageFlags = 0;
            percrd00(ctx);
        }
    }
    a.activeTimeLimits = keepLimits;
    return rc;
}

int32_t upsampleStrategy(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ToolboxState &tb = ctx->toolbox;
    percst00(ctx, 1);
    const RegionOfInterest win = clampedWindow(s.searchWindow, s.image.width, s.image.height);
    const int32_t r = percdsf0(ctx, win.left, win.top, win.width, win.height, 0);
    if (r == KXD_STOP)
        return KXD_STOP;
    if (r < 0)
        return 913;
    percmd00(ctx);
    tb.workImageFlags = 8;
    tb.workOriginX = win.left;
    tb.workOriginY = win.top;
    s.searchWindow = RegionOfInterest{0, 0, 2 * win.width, 2 * win.height};
    const int32_t rc = pass(ctx, 1);
    percrd00(ctx);
    tb.workImageFlags = 0;
    return rc;
}

int32_t decimateStrategy(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ToolboxState &tb = ctx->toolbox;
    percst00(ctx, 1);
    const int32_t d = percdm00(ctx, 0, 0, s.image.width, s.image.height);
    if (d == KXD_STOP)
        return KXD_STOP;
    if (d != 0)
        return 0;
    percmd00(ctx);
    halveWindow(s.searchWindow);
    tb.workImageFlags |= 1;
    const int32_t rc = pass(ctx, 1);
    tb.workImageFlags &= ~1u;
    percrd00(ctx);
    return rc;
}

int32_t filteredStrategy(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ToolboxState &tb = ctx->toolbox;
    const int32_t w = s.image.width, h = s.image.height;
    if (int64_t{w} * h > kWorkLimit)
        return 0;
    percst00(ctx, 1);
    percic00(tb.workPixels, s.image.pixels, w, h, s.image.lineDelta);
    tb.workWidth = w;
    tb.workHeight = h;
    perclp00(tb.workPixels, w, h, w, 0);
    perchp00(tb.workPixels, w, h, w);
    perclp00(tb.workPixels, w, h, w, 0);
    percmd00(ctx);
    const int32_t rc = pass(ctx, 1);
    percrd00(ctx);
    return rc;
}

int32_t dpmStrategy(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ActiveSettings &a = ctx->active;
    ToolboxState &tb = ctx->toolbox;
    const SearchLocators &loc = searchLocators();
    if (s.activeVerifyStandard == 1 || s.activeVerifyStandard == 2) {
        ctx->tuning.tuning[3] = 50;
        std::memset(ctx->report.parameterTable, 0, 32);
    }
    ImageDesc &im = s.image;
    const SavedDesc full{im.pixels, im.width, im.height, im.lineDelta, s.searchWindow};
    tb.workSave = WorkImageSave{};
    tb.workOriginX = tb.workOriginY = 0;
    a.activeSearchOptions |= kLowContrastPass;
    SavedDesc base = full;
    if (im.width > 1280) {
        percst00(ctx, 1);
        uint8_t *half = tb.workPixels + kDpmHalfOffset;
        if (percdm01(ctx, half, im.pixels, im.width, im.height, im.lineDelta, 2, 2) == KXD_STOP)
            return KXD_STOP;
        setImage(ctx, half, full.width / 2, full.height / 2, full.width / 2);
        perclp00(half, im.width, im.height, im.lineDelta, 0);
        halveWindow(s.searchWindow);
        tb.workImageFlags |= 0x1000;
        base = SavedDesc{half, im.width, im.height, im.lineDelta, s.searchWindow};
    }
    auto restoreBase = [&]() {
        setImage(ctx, base.pixels, base.width, base.height, base.lineDelta);
        s.searchWindow = base.window;
    };
    const uint32_t options = a.activeSearchOptions;
    const uint32_t filter = s.preprocessFilter;
    int32_t rc = 0;
    if ((filter == 3 || filter == 4) && (options & (kDpmDotPeenDark | kDpmLaser)) &&
        int64_t{full.width} * full.height <= kEnhanceLimit) {
        percst00(ctx, 1);
        const int32_t rounds = (options & kDpmDotPeenDark) ? 2 : 1;
        for (int32_t round = 0; round < rounds; round++) {
            loc.perced00(ctx);
            restartTimeBase(ctx);
            rc = loc.percdp00(ctx);
            if (delivered(ctx) || rc == KXD_STOP)
                break;
            restoreBase();
        }
    } else if (options & kDpmDotPeen2) {
        a.activeSearchOptions = kDpmDotPeenDark;
        rc = loc.percdp00(ctx);
        for (uint32_t next : {kDpmLaser, kDpmDotPeenLight}) {
            if (delivered(ctx) || rc == KXD_STOP)
                break;
            restartTimeBase(ctx);
            a.activeSearchOptions = next;
            percrd00(ctx);
            restoreBase();
            rc = loc.percdp00(ctx);
        }
    } else {
        rc = loc.percdp00(ctx);
    }
    percrd00(ctx);
    tb.workImageFlags = 0;
    return rc;
}

// Builds the library's own half-size copy of the current image when the
// caller gave none: the copy must be of this image, never of an earlier one.
int32_t fillDecimatedBuffer(DecoderContext *ctx) {
    ImageDesc &im = ctx->settings.image;
    ctx->search.decimatedFilled = 0;
    if (im.decimatedBuffer != deciImgBuf)
        return 0;
    if (int64_t{im.width / 2} * (im.height / 2) > DECI_IMG_BUF_SIZE)
        return -1;
    const int32_t r = percdm01(ctx, deciImgBuf, im.pixels, im.width, im.height, im.lineDelta, 2, 2);
    if (r == 0)
        ctx->search.decimatedFilled = 1;
    return r;
}

int32_t *scratchWords(DecoderContext *ctx) {
    uint8_t *p = ctx->toolbox.workPixels;
    const uintptr_t mis = reinterpret_cast<uintptr_t>(p) & 3u;
    return reinterpret_cast<int32_t *>(p + (mis ? 4 - mis : 0));
}

int32_t halfFirstStrategy(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ActiveSettings &a = ctx->active;
    ToolboxState &tb = ctx->toolbox;
    TimeBudget &t = ctx->time;
    const uint32_t keepLimits = a.activeTimeLimits;
    const uint32_t giveUp = keepLimits & 0xFFFFu, locate = keepLimits >> 16;
    ImageDesc &im = s.image;
    int32_t m = -2, rc = 0, firstFull = 1;
    t.resultStartMs = rtc_now_ms();
    const int64_t area = int64_t{im.width} * im.height;
    if (im.decimatedBuffer != nullptr && im.width > 640 && area <= kHalfCopyLimit) {
        percst00(ctx, 1);
        const int32_t filled = fillDecimatedBuffer(ctx);
        if (filled == KXD_STOP) {
            rc = KXD_STOP;
        } else if (filled == 0) {
            const uint32_t start = rtc_now_ms();
            const SavedDesc full{im.pixels, im.width, im.height, im.lineDelta, s.searchWindow};
            tb.workImageFlags |= 0x200;
            tb.workSave = WorkImageSave{im.pixels, im.width, im.height, im.lineDelta};
            const int32_t hw = im.width / 2, hh = im.height / 2;
            setImage(ctx, im.decimatedBuffer, hw, hh, hw);
            if (s.preprocessFilter == 1) {
                a.activeSymbologyMask &= ~kTwoDimensional;
                perclp00(im.pixels, hw, hh, hw, 1);
            } else if (s.preprocessFilter == 2) {
                perclp00(im.pixels, hw, hh, hw, 0);
            }
            halveWindow(s.searchWindow);
            if (limitsActive(ctx)) {
                const uint32_t e = elapsed(ctx);
                const uint32_t low = (e + giveUp / 4) & 0xFFFFu;
                const uint32_t high = locate != 0 ? ((e + locate / 4) & 0xFFFFu) : 0;
                a.activeTimeLimits = low | (high << 16);
            }
            percst00(ctx, 1);
            rc = pass(ctx, 1);
            if (rc == KXD_STOP || ctx->result.status == 3)
                m = -2;
            else
                m = searchLocators().uiiyem00(im.pixels, hw, hh, hw, scratchWords(ctx));
            setImage(ctx, full.pixels, full.width, full.height, full.lineDelta);
            s.searchWindow = full.window;
            tb.workSave = WorkImageSave{};
            tb.workImageFlags &= ~0x200u;
            ctx->result.passTimes[2] = static_cast<int32_t>(rtc_now_ms() - start);
            firstFull = 0;
        }
    }
    if (rc != KXD_STOP) {
        const uint32_t start = rtc_now_ms();
        t.resultStartMs = start;
        ctx->search.passCandidates = 0;
        if (static_cast<int32_t>(keepLimits) > 0) {
            uint32_t high = 0;
            if (locate != 0) {
                high = elapsed(ctx) + locate;
                if (giveUp != 0 && high > giveUp)
                    high = giveUp;
            }
            a.activeTimeLimits = giveUp | ((high & 0xFFFFu) << 16);
        }
        percst00(ctx, 1);
        if (m < 1) {
            rc = pass(ctx, firstFull);
        } else {
            const RegionOfInterest win = clampedWindow(s.searchWindow, im.width, im.height);
            if (win.left == 0 && win.top == 0 && win.width == im.width && win.height == im.height) {
                tb.workOriginX = tb.workOriginY = 32;
                if (percdm02(ctx, 32) == 0) {
                    percmd00(ctx);
                    s.searchWindow =
                        RegionOfInterest{32, 32, tb.workWidth - 64, tb.workHeight - 64};
                    tb.workImageFlags = 0x140;
                    rc = pass(ctx, firstFull);
                    tb.workImageFlags = 0;
                    percrd00(ctx);
                    s.searchWindow = RegionOfInterest{0, 0, im.width, im.height};
                }
            }
        }
        ctx->result.passTimes[3] = static_cast<int32_t>(rtc_now_ms() - start);
    }
    a.activeTimeLimits = keepLimits;
    return rc;
}

// DotCode dots of under about 4 pixels measure too small to pass as dots,
// and a small print may be crossed by only one or two lines of the first
// sweep, or by lines that all fall between its rows of dots: when the
// first pass saw rows of dots and read nothing, the window around them is
// searched once more enlarged twice (the sweep's lines twice as dense over
// the dots, the dots twice as large), for DotCode alone.
constexpr int32_t kMostSmallDotBox = 320;

int32_t smallDotPass(DecoderContext *ctx, int32_t rc) {
    DecoderSettings &s = ctx->settings;
    ActiveSettings &a = ctx->active;
    ToolboxState &tb = ctx->toolbox;
    const SmallDotRecord dots = ctx->dotcode.smallDots;
    ctx->dotcode.smallDots = SmallDotRecord{};
    if (!(a.activeSymbologyMask & SYM_DOTCODE) || dots.triples < 1 || tb.workSave.pixels != nullptr)
        return rc;
    const ImageDesc &im = s.image;
    // The box of the dots seen, widened by half its size and some pixels:
    // the scan lines cross a symbol somewhere inside it. At most what the
    // work image holds enlarged, about the box's middle.
    const int32_t bw = dots.right - dots.left + 1, bh = dots.bottom - dots.top + 1;
    // Dots seen all over a larger area are a textured scene (a halftone, a
    // dot display, fabric), not one print the coarse lines missed.
    if (bw > kMostSmallDotBox || bh > kMostSmallDotBox)
        return rc;
    const int32_t grow = (bw > bh ? bw : bh) / 2 + 96;
    int32_t left = dots.left - grow, top = dots.top - grow;
    int32_t right = dots.right + grow, bottom = dots.bottom + grow;
    constexpr int32_t kSide = 552; // 4 * 552 * 552 bytes fit the work image
    const int32_t midX = left / 2 + right / 2, midY = top / 2 + bottom / 2;
    if (right - left + 1 > kSide) {
        left = midX - kSide / 2;
        right = left + kSide - 1;
    }
    if (bottom - top + 1 > kSide) {
        top = midY - kSide / 2;
        bottom = top + kSide - 1;
    }
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    right = right >= im.width ? im.width - 1 : right;
    bottom = bottom >= im.height ? im.height - 1 : bottom;
    const int32_t w = right - left + 1, h = bottom - top + 1;
    if (w < 16 || h < 16)
        return rc;
    const int32_t r = percdsf0(ctx, left, top, w, h, 0);
    if (r == KXD_STOP)
        return KXD_STOP;
    if (r < 0)
        return rc;
    return search_inWorkImage(ctx, SYM_DOTCODE, 8, left, top, RegionOfInterest{0, 0, 2 * w, 2 * h},
                              pass, 1);
}

int32_t plainStrategy(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    const ActiveSettings &a = ctx->active;
    ToolboxState &tb = ctx->toolbox;
    percst00(ctx, 1);
    ctx->dotcode.smallDots = SmallDotRecord{};
    int32_t rc = pass(ctx, 1);
    if (rc != KXD_STOP && !delivered(ctx) && ctx->result.dataLength == 0 &&
        !(a.activeSearchOptions & (kQuickMode | kTwoField))) {
        rc = smallDotPass(ctx, rc);
        if (rc == KXD_STOP || delivered(ctx))
            return rc;
    }
    const bool locateSet = (a.activeTimeLimits >> 16) != 0;
    if (rc == KXD_STOP || (a.activeSearchOptions & (kQuickMode | kTwoField)) || delivered(ctx) ||
        ctx->result.dataLength > 0 || locateSet || s.edgeThresholdLevel != 0)
        return rc;
    if (limitsActive(ctx))
        ctx->time.searchDeadlineMs += 4u * static_cast<uint32_t>(s.timeoutFactor);
    tb.workOriginX = tb.workOriginY = 0;
    if (percdg00(ctx) != 0)
        return rc;
    percmd00(ctx);
    halveWindow(s.searchWindow);
    tb.workImageFlags |= 1;
    rc = pass(ctx, 0);
    tb.workImageFlags &= ~1u;
    percrd00(ctx);
    return rc;
}

} // namespace

ColourCrop search_colourCrop(const DecoderContext *ctx) {
    return ctx->search.colourCrop;
}

void search_initContext(DecoderContext *ctx) {
    std::memset(&ctx->search, 0, sizeof ctx->search);
}

int32_t runDecodePasses(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ActiveSettings &a = ctx->active;
    ImageDesc &im = s.image;
    const SavedDesc saved{im.pixels, im.width, im.height, im.lineDelta, s.searchWindow};
    ctx->search.decimatedFilled = 0;
    ctx->search.reasons = SearchReasons{};
    ctx->search.dotCells = DotCells{};
    ctx->search.smallFinders = SmallFinderRecord{};
    ctx->search.smallGridBorders = SmallFinderRecord{};
    if (s.activeVerifyStandard == 1 || s.activeVerifyStandard == 2) {
        ctx->report.currentIndex = 0;
        std::memset(ctx->report.parameterTable, 0xFF, sizeof ctx->report.parameterTable);
    }
    convertColour(ctx);
    // The grading of a 2-D symbol resamples the image given to the decode.
    ctx->report.image = GradeImage{im.pixels, im.width, im.height, im.lineDelta};

    int32_t rc = 0;
    const uint32_t options = a.activeSearchOptions;
    const int64_t area = int64_t{im.width} * im.height;
    if (im.pixels == nullptr || im.width <= 0 || im.height <= 0 || im.lineDelta < im.width) {
        rc = 0;
    } else if (options & kQuickMode) {
        rc = quickStrategy(ctx);
    } else if (s.preprocessMethod == 2) {
        percst00(ctx, 1);
        rc = pass(ctx, 1);
        if (!stoppedWithData(ctx, rc))
            rc = searchLocators().percrd01(ctx);
    } else if (s.preprocessFilter == 7) {
        rc = upsampleStrategy(ctx);
    } else if (s.preprocessFilter == 8) {
        rc = decimateStrategy(ctx);
    } else if (s.preprocessFilter == 12) {
        rc = filteredStrategy(ctx);
    } else if ((options & kDpmMask) && area <= kWorkLimit) {
        rc = dpmStrategy(ctx);
    } else if (s.preprocessMethod == 1) {
        rc = halfFirstStrategy(ctx);
    } else if (s.preprocessMethod == 3) {
        percst00(ctx, 1);
        rc = pass(ctx, 1);
        if (im.decimatedBuffer != nullptr && !stoppedWithData(ctx, rc))
            rc = searchLocators().perced01(ctx);
    } else {
        rc = plainStrategy(ctx);
        rc = search_darkBorderPass(ctx, rc, saved.window);
        rc = search_lightBorderPass(ctx, rc, saved.window);
        rc = search_zoomPass(ctx, rc);
    }

    // The caller's image description comes back, whatever ran.
    ctx->toolbox.workSave = WorkImageSave{};
    ctx->toolbox.workImageFlags = 0;
    setImage(ctx, saved.pixels, saved.width, saved.height, saved.lineDelta);
    s.searchWindow = saved.window;
    const uint32_t now = rtc_now_ms();
    ctx->result.symbolTime = static_cast<int32_t>(now - ctx->time.resultStartMs);
    ctx->result.decodeTime =
        static_cast<int32_t>(now - ctx->time.decodeStartMs + ctx->time.timeOffsetMs);
    return rc;
}
