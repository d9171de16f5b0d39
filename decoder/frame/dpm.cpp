// Direct part marks and retry passes. The DPM driver searches the same image
// several times, each time through another chain of filters and at another
// resolution, inside one time budget cut into a fixed schedule of deadlines
// per mark type. The reduced-resolution retry searches a sharpened copy at
// full and half resolution and then a decimated or up-sampled stage; the
// edge-enhanced retry searches a sharpened centre window. Every pass is one
// search pass over the current image, with the work-image flags and origin
// telling how it relates to the caller's image.
#include <cstring>
#include <initializer_list>

#include "datamatrix/locator_api.h"
#include "frame/context.h"
#include "frame/dpm_api.h"
#include "frame/filters.h"
#include "frame/measure.h"
#include "frame/resample.h"
#include "frame/search_locators.h"
#include "kxd.h"

namespace {

// The minimum and maximum filters get this buffer as a bare pointer from minimum(), maximum() and
// perced00, with no size passed along, so its length can only be checked here, at compile time.
static_assert(sizeof(SearchState{}.dpmFilterRows) >= kMinMaxRowBufferBytes,
              "row buffer of the minimum and maximum filters");

constexpr uint32_t kPassBit = 0x4;
constexpr int64_t kWorkLimit = 1228800;

// Mark types in the order the driver looks for them.
enum : uint32_t {
    kDotPeenDark = 0x100,
    kDotPeenLight = 0x200,
    kLaserEtch = 0x400,
    kSmallMirrored = 0x1000000,
    kMarkType29 = 0x20000000,
    kBasicDots = 0x8,
    kInkJet = 0x4000,
    kHandheld = 0x8000,
    // Same value as kPassBit, so a schedule that sets the pass bit also changes this request bit.
    // runSchedule therefore picks the mark type from a copy of the options taken before any
    // schedule runs.
    kBasicEtch = 0x4,
    kCellImage = 0x10,
};

// A limit word of at most 16 bits: a longer budget must not spill into the
// locate-time half of the word.
uint32_t limitWord(int64_t ms) {
    // Zero and negative budgets become 0, which percst00 turns into a deadline of 0. Unclamped,
    // 70000 ms would be 0x11170: the upper half would read 1, and percst00 would take a locate
    // time of 1 ms instead of the long budget.
    if (ms <= 0)
        return 0;
    return ms > 0xFFFF ? 0xFFFFu : static_cast<uint32_t>(ms);
}

// A view that owns nothing. Except for the entry image, whose row step is DpmCall::lineDelta, the
// rows are packed, so the width doubles as the row step in the filter calls. Null pixels mean the
// image could not be made.
struct Image {
    uint8_t *pixels;
    int32_t width;
    int32_t height;
};

// One call of the DPM driver: the entry image and settings it restores,
// the budget unit and the pass count.
struct DpmCall {
    DecoderContext *ctx;
    DecoderSettings *s;
    ActiveSettings *a;
    ToolboxState *tb;
    Image entry;
    int32_t lineDelta;
    RegionOfInterest window;
    uint32_t entryLimits;
    int32_t entryPolarity;
    uint32_t entryFlags;
    int64_t unit; // budget unit L: 16 x milliseconds per weight
    // Tells runSchedule to clear the pass bit at the end. A schedule that drops the bit itself
    // before its last search sets this back to false.
    bool setPassBit;
    int32_t pass;
    int32_t result;
    uint32_t passStart;
};

// Start of the work buffer. copyWindow and half both write here, so each call overwrites the
// images an earlier step placed at the front; a schedule that needs several images at once lays
// them out one behind the other.
uint8_t *work(DpmCall &k) {
    return k.tb->workPixels;
}
uint8_t *rows(DpmCall &k) {
    return k.ctx->search.dpmFilterRows;
}
// Success is judged by the number of delivered results, not by the return code of the search,
// which the schedules only pass on.
bool accepted(const DpmCall &k) {
    return k.s->resultCount > 0;
}

// Sets the unit that arm() multiplies. A positive timeout factor F gives exactly F ms per weight;
// otherwise the low half of the entry limit word is spread over `divisor` weights. With T = 300
// and divisor 17 the unit is 4800 / 17 = 282. The divisor is the last weight of the schedule, so
// the final deadline comes out at the whole budget.
void budget(DpmCall &k, int64_t divisor) {
    const int64_t F = k.s->timeoutFactor;
    const int64_t T = k.entryLimits & 0xFFFFu;
    if (F > 0)
        k.unit = 16 * F;
    else if (T != 0)
        k.unit = 16 * T / divisor;
    else
        k.unit = 0;
}

// Weights are cumulative, because percst00 counts from the start of the decode and not from now: a
// pass that ends early leaves its time to the next one. Adding 8 before the shift rounds to the
// nearest millisecond. With unit 282, weight 6 gives 1700 >> 4 = 106 ms and weight 17 gives 4802
// >> 4 = 300 ms.
void arm(DpmCall &k, int64_t weight) {
    k.a->activeTimeLimits = limitWord((weight * k.unit + 8) >> 4);
    percst00(k.ctx, 1);
}

// The current image: a work image (the entry is saved the first time).
void use(DpmCall &k, uint8_t *pixels, int32_t w, int32_t h) {
    if (k.tb->workSave.pixels == nullptr)
        percmd00(k.ctx);
    ImageDesc &im = k.s->image;
    im.pixels = pixels;
    im.width = w;
    im.height = h;
    im.lineDelta = w;
}

// The descriptor is written again from the saved entry after percrd00, so the entry's own row step
// returns in place of the packed one that use() set.
void useEntry(DpmCall &k) {
    percrd00(k.ctx);
    ImageDesc &im = k.s->image;
    im.pixels = k.entry.pixels;
    im.width = k.entry.width;
    im.height = k.entry.height;
    im.lineDelta = k.lineDelta;
}

// Centre window (a, b) of the entry image, or the search window.
RegionOfInterest centre(const DpmCall &k, int32_t a, int32_t b) {
    // Only the value 1 asks for the crop; otherwise the clamped search window is used. For 1280 x
    // 960 with a = 8 and b = 4 the crop is left 160, top 240, 960 wide and 480 high. Callers must
    // still check the size, since a small search window comes back as it is.
    if (k.s->dpmCentreWindow != 1)
        return k.window;
    const int32_t W = k.entry.width, H = k.entry.height;
    return RegionOfInterest{W / a, H / b, W - 2 * (W / a), H - 2 * (H / b)};
}

// The origin stays in pixels of the entry image, even when the work image is a half or a quarter
// of that window.
void origin(DpmCall &k, const RegionOfInterest &w) {
    k.tb->workOriginX = w.left;
    k.tb->workOriginY = w.top;
}

// Copies a window of the entry image to the start of the work buffer.
Image copyWindow(DpmCall &k, const RegionOfInterest &w) {
    const uint8_t *src = k.entry.pixels + static_cast<intptr_t>(w.top) * k.lineDelta + w.left;
    percic00(work(k), src, w.width, w.height, k.lineDelta);
    k.tb->workWidth = w.width;
    k.tb->workHeight = w.height;
    return Image{work(k), w.width, w.height};
}

// Half of a window of the entry image into the work buffer (no pixels when
// the decimation failed or stopped).
Image half(DpmCall &k, const RegionOfInterest &w) {
    // percdm00 takes its source from the settings, so the entry image is put there for the call.
    // The former descriptor returns before the result is tested, so a failed decimation leaves the
    // current image unchanged.
    ImageDesc &im = k.s->image;
    const ImageDesc keep = im;
    im.pixels = k.entry.pixels;
    im.width = k.entry.width;
    im.height = k.entry.height;
    im.lineDelta = k.lineDelta;
    const int32_t r = percdm00(k.ctx, w.left, w.top, w.width, w.height);
    im = keep;
    if (r != 0)
        return Image{};
    return Image{work(k), k.tb->workWidth, k.tb->workHeight};
}

void minimum(DpmCall &k, const Image &im) {
    percmp00(im.pixels, rows(k), im.width, im.height, im.width, 2);
}
void maximum(DpmCall &k, const Image &im) {
    percmp00(im.pixels, rows(k), im.width, im.height, im.width, 1);
}
void mean(const Image &im) {
    perclp00(im.pixels, im.width, im.height, im.width, 0);
}
// Filters in place, so calling it again on the same image smooths it further; smallMirrored relies
// on that. Where the unsmoothed pixels are needed later, the caller keeps a copy or writes to
// another image.
void bordered(const Image &im) {
    meanFilterBordered(im.pixels, im.pixels, im.width, im.height);
}

// Passes 0, 1 and 2 go to slots 2, 3 and 4. Later passes all go to slot 5, which therefore holds
// the time of the last of them.
void storeTime(DpmCall &k) {
    const int32_t slot = 2 + (k.pass < 3 ? k.pass : 3);
    k.ctx->result.passTimes[slot] = static_cast<int32_t>(rtc_now_ms() - k.passStart);
    ++k.pass;
}

// One search pass over the current image and search window.
int32_t searchAsIs(DpmCall &k, int32_t first) {
    k.passStart = rtc_now_ms();
    k.result = searchLocators().dtcsmo00(k.ctx, first);
    storeTime(k);
    return k.result;
}

// One search pass over the current image: the search window becomes the
// image (left and top to 0 when `zeroCorner`).
int32_t search(DpmCall &k, int32_t first, bool zeroCorner) {
    // The window must follow the image size, because the schedules switch between full, half and
    // quarter images. With `zeroCorner` false the left and top already in the settings stay, and
    // only the size changes.
    RegionOfInterest &w = k.s->searchWindow;
    if (zeroCorner)
        w.left = w.top = 0;
    w.width = k.s->image.width;
    w.height = k.s->image.height;
    return searchAsIs(k, first);
}

// Bits are cleared before others are set, so a bit named in both arguments ends up set: setting
// 0x81 and clearing 0xc0 turns 0xc0 into 0x81.
void flags(DpmCall &k, uint32_t set, uint32_t clear) {
    k.tb->workImageFlags = (k.tb->workImageFlags & ~clear) | set;
}

// The schedules, one per mark type.
int32_t dotPeenDark(DpmCall &k);
int32_t dotPeenLight(DpmCall &k);
int32_t laserEtch(DpmCall &k);
int32_t smallMirrored(DpmCall &k);
int32_t markType29(DpmCall &k);
int32_t basicDots(DpmCall &k);
int32_t inkJet(DpmCall &k);
int32_t handheld(DpmCall &k);
int32_t basicEtch(DpmCall &k);

// Records the entry state, clamps the window, runs the one schedule chosen and puts back the limit
// word, the first polarity and the pass bit. The current image and the work-image flags are not
// reset here; after an accepted pass they still describe the image that pass searched. A return of
// 0 before the choice means nothing was searched.
int32_t runSchedule(DpmCall &k) {
    ImageDesc &im = k.s->image;
    k.entry = Image{im.pixels, im.width, im.height};
    k.lineDelta = im.lineDelta;
    const int32_t W = im.width, H = im.height;
    // The product is taken in 64 bits so that large sizes cannot overflow. 1280 x 960 is exactly
    // the limit and passes; 1280 x 961 does not, and neither does any image wider than 1280,
    // however low.
    if (im.pixels == nullptr || W <= 0 || H <= 0 || int64_t{W} * H > kWorkLimit || W > 1280)
        return 0;
    // The search window clamped as the search pass clamps it.
    RegionOfInterest &w = k.s->searchWindow;
    int64_t left = w.left, top = w.top;
    if (left < 0 || left > W - 1)
        left = 0;
    if (top < 0 || top > H - 1)
        top = 0;
    // The right edge comes from the unclamped left. With W = 640, left -10 and width 100 give 0 to
    // 90; left 700 and width 50 give left 0 and right 750, which becomes 640, so a window wholly
    // outside widens to the full width. A negative width can leave right below left; the size is
    // then 0 and the driver returns.
    int64_t right = int64_t{w.left} + w.width;
    if (right < 1 || right > W - 1)
        right = W;
    int64_t bottom = int64_t{w.top} + w.height;
    if (bottom < 1 || bottom > H)
        bottom = H;
    w.left = static_cast<int32_t>(left);
    w.top = static_cast<int32_t>(top);
    w.width = static_cast<int32_t>(right > left ? right - left : 0);
    w.height = static_cast<int32_t>(bottom > top ? bottom - top : 0);
    k.window = w;
    if (k.window.width < 3 || k.window.height < 3)
        return 0;

    uint32_t type = 0;
    const uint32_t options = k.a->activeSearchOptions;
    // The list order is the priority: when several types are requested, only the first one found
    // is run. With 0x100 and 0x4000 both set, only the dot-peen schedule runs.
    for (uint32_t t : {kDotPeenDark, kDotPeenLight, kLaserEtch, kSmallMirrored, kMarkType29,
                       kBasicDots, kInkJet, kHandheld, kBasicEtch, kCellImage}) {
        if (options & t) {
            type = t;
            break;
        }
    }
    if (type == 0)
        return 0;
    // Must be read before a schedule starts, because budget() derives the unit from this copy
    // while arm() overwrites the live word.
    k.entryLimits = k.a->activeTimeLimits;
    k.entryPolarity = k.s->polarities[0];
    k.entryFlags = k.tb->workImageFlags;
    int32_t rc = 0;
    switch (type) {
    case kDotPeenDark:
        rc = dotPeenDark(k);
        break;
    case kDotPeenLight:
        rc = dotPeenLight(k);
        break;
    case kLaserEtch:
        rc = laserEtch(k);
        break;
    case kSmallMirrored:
        rc = smallMirrored(k);
        break;
    case kMarkType29:
        rc = markType29(k);
        break;
    case kBasicDots:
        rc = basicDots(k);
        break;
    case kInkJet:
        rc = inkJet(k);
        break;
    case kHandheld:
        rc = handheld(k);
        break;
    // Reached by kBasicEtch and by kCellImage; basicEtch looks at the option bit again to tell
    // them apart.
    default:
        rc = basicEtch(k);
        break;
    }
    k.a->activeTimeLimits = k.entryLimits;
    k.s->polarities[0] = k.entryPolarity;
    if (k.setPassBit)
        k.a->activeSearchOptions &= ~kPassBit;
    return rc;
}

// Looks for dark marks at half size, then at quarter size, then at full or half size depending on
// what the second pass saw. The images lie one behind the other in the work buffer: the
// minimum-filtered half, its smoothed copy, then the quarter. The first must stay unsmoothed,
// because the quarter and the last pass are made from it.
int32_t dotPeenDark(DpmCall &k) {
    budget(k, 17);
    k.s->polarities[0] = 1;
    k.a->activeSearchOptions |= kPassBit;
    k.setPassBit = true;
    RegionOfInterest win = k.window;
    if (k.s->dpmCentreWindow == 1) {
        const int32_t W = k.entry.width, H = k.entry.height;
        // An upright image is cut to its middle square: 960 x 1280 gives top 160 and a height of
        // 960. A wide image keeps its full size.
        const int32_t top = W < H ? (H - W) / 2 : 0;
        win = RegionOfInterest{0, top, W, H - 2 * top};
    }
    DecodeResult &res = k.ctx->result;
    // Pass 1: half of the window, minimum, bordered mean into a second image.
    arm(k, 6);
    const Image h = half(k, win);
    if (h.pixels == nullptr)
        return 0;
    minimum(k, h);
    const Image second{h.pixels + h.width * h.height, h.width, h.height};
    meanFilterBordered(second.pixels, h.pixels, h.width, h.height);
    use(k, second.pixels, second.width, second.height);
    origin(k, win);
    flags(k, 0x81, 0);
    res.status = 0;
    int32_t rc = search(k, 1, true);
    // Preprocess filters 3 and 4 end the schedule after this one pass, with the half image still
    // current.
    if (accepted(k) || k.s->preprocessFilter == 3 || k.s->preprocessFilter == 4)
        return rc;
    flags(k, 0, 0x81);
    bool quarterMark = false;
    // Passes 2 and 3: a quarter of the minimum-filtered half image.
    arm(k, 10);
    const Image third{second.pixels + second.width * second.height, h.width / 2, h.height / 2};
    if (percdm01(k.ctx, third.pixels, h.pixels, h.width, h.height, h.width, 2, 2) == 0) {
        minimum(k, third);
        bordered(third);
        use(k, third.pixels, third.width, third.height);
        flags(k, 0xc0, 0);
        res.status = 0;
        rc = search(k, 1, true);
        if (accepted(k))
            return rc;
        // Read now, because the next pass resets the status: only pass 2 decides whether the last
        // pass repeats the half image or goes to full resolution.
        quarterMark = res.status == StatusFoundDataMatrix;
        arm(k, 12);
        // A second minimum over the pixels pass 2 has already searched, with no further smoothing,
        // so dark dots grow once more.
        minimum(k, third);
        res.status = 0;
        rc = search(k, 1, true);
        if (accepted(k))
            return rc;
        flags(k, 0, 0xc0);
        // The square a quarter-size pass saw, sampled on the half image.
        DmHalfSizeQuadStore &store = k.ctx->dm.halfSizeStore;
        if (store.flag == 1) {
            // Cleared before use so that one stored square is tried only once.
            store.flag = 0;
            arm(k, 13);
            use(k, second.pixels, second.width, second.height);
            flags(k, 0x81, 0);
            res.status = 0;
            k.passStart = rtc_now_ms();
            rc = searchLocators().lctddf01(k.ctx);
            // Stepping the counter back makes this search overwrite the time of pass 3: the count
            // goes from 3 to 2, slot 4 is written, and the count is 3 again. The last pass thus
            // still gets slot 5.
            --k.pass;
            storeTime(k);
            flags(k, 0xc0, 0x81);
            if (rc == KXD_STOP || accepted(k))
                return rc;
            flags(k, 0, 0xc0);
        }
    }
    // Pass 4: full resolution, or the half image once more.
    arm(k, 17);
    useEntry(k);
    res.status = 0;
    if (!quarterMark) {
        const RegionOfInterest c = centre(k, 8, 4);
        if (c.width < 3 || c.height < 3)
            return rc;
        // Overwrites the half and quarter images, which this branch no longer needs.
        const Image copy = copyWindow(k, c);
        minimum(k, copy);
        bordered(copy);
        use(k, copy.pixels, copy.width, copy.height);
        origin(k, c);
        flags(k, 0x80, 0);
        rc = search(k, 1, true);
        if (accepted(k))
            return rc;
        flags(k, 0, 0x80);
    } else {
        // The half image has already had one minimum, so this is the second, followed by its first
        // smoothing in place.
        minimum(k, h);
        bordered(h);
        use(k, h.pixels, h.width, h.height);
        origin(k, win);
        flags(k, 0x81, 0);
        rc = search(k, 1, true);
        if (accepted(k))
            return rc;
        flags(k, 0, 0x81);
    }
    return rc;
}

// Looks for light marks. The first three passes search the same half image, filtered anew in
// place, so use() is needed only once. With a 260 ms budget and no timeout factor the unit is 320
// and the passes must end 60, 120, 200 and 260 ms after the decode started.
int32_t dotPeenLight(DpmCall &k) {
    budget(k, 13);
    k.s->polarities[0] = -1;
    k.a->activeSearchOptions |= kPassBit;
    k.setPassBit = true;
    const RegionOfInterest win = centre(k, 8, 8);
    arm(k, 3);
    const Image h = half(k, win);
    if (h.pixels == nullptr)
        return 0;
    // Keeps the half image unsmoothed, since mean() works in place; the maximum of the second pass
    // has to start from these pixels.
    const Image second{h.pixels + h.width * h.height, h.width, h.height};
    std::memcpy(second.pixels, h.pixels, static_cast<size_t>(h.width) * h.height);
    use(k, h.pixels, h.width, h.height);
    origin(k, win);
    flags(k, 0x81, 0);
    mean(h);
    int32_t rc = search(k, 1, true);
    if (accepted(k))
        return rc;
    arm(k, 6);
    maximum(k, second);
    std::memcpy(h.pixels, second.pixels, static_cast<size_t>(h.width) * h.height);
    mean(h);
    rc = search(k, 1, true);
    if (accepted(k))
        return rc;
    arm(k, 10);
    mean(h);
    rc = search(k, 1, true);
    if (accepted(k))
        return rc;
    flags(k, 0, 0x81);
    arm(k, 13);
    if (k.tb->workImageFlags & kWorkDpmHalf) {
        useEntry(k);
        const RegionOfInterest c = centre(k, 8, 4);
        if (c.width < 3 || c.height < 3)
            return rc;
        const Image copy = copyWindow(k, c);
        bordered(copy);
        use(k, copy.pixels, copy.width, copy.height);
        origin(k, c);
        flags(k, 0x80, 0);
        rc = search(k, 1, true);
        if (accepted(k))
            return rc;
        flags(k, 0, 0x80);
    } else {
        // This copy already went through one maximum in the second pass and was never smoothed, so
        // it now gets a second maximum and its first mean.
        maximum(k, second);
        mean(second);
        use(k, second.pixels, second.width, second.height);
        flags(k, 0x81, 0);
        rc = search(k, 1, true);
        if (accepted(k))
            return rc;
        flags(k, 0, 0x81);
    }
    return rc;
}

// Searches a smoothed copy at full size, then the same copy halved, and last the untouched entry
// image.
int32_t laserEtch(DpmCall &k) {
    budget(k, 14);
    k.a->activeSearchOptions |= kPassBit;
    k.setPassBit = true;
    const RegionOfInterest win = centre(k, 8, 4);
    if (win.width < 3 || win.height < 3)
        return 0;
    arm(k, 8);
    const Image copy = copyWindow(k, win);
    mean(copy);
    use(k, copy.pixels, copy.width, copy.height);
    origin(k, win);
    flags(k, 0x80, 0);
    k.s->searchWindow = RegionOfInterest{0, 0, copy.width, copy.height};
    int32_t rc = searchAsIs(k, 1);
    if (accepted(k))
        return rc;
    arm(k, 11);
    // Source and destination are the same buffer; the full-size copy is given up, as the last pass
    // goes back to the entry image. Flag 0x01 joins the 0x80 already set.
    if (percdm01(k.ctx, copy.pixels, copy.pixels, copy.width, copy.height, copy.width, 2, 2) == 0) {
        use(k, copy.pixels, copy.width / 2, copy.height / 2);
        flags(k, 0x01, 0);
        rc = search(k, 1, true);
        if (accepted(k))
            return rc;
        flags(k, 0, 0x01);
    }
    arm(k, 14);
    useEntry(k);
    k.s->searchWindow = win;
    // The last search runs without the pass bit and with the entry's own work-image flags, since
    // it no longer searches a work image.
    k.a->activeSearchOptions &= ~kPassBit;
    k.setPassBit = false;
    k.tb->workImageFlags = k.entryFlags;
    rc = searchAsIs(k, 1);
    return rc;
}

// Up to ten passes: two on the quarter image and eight on the half image, with weights 14, 22 and
// so on to 70. With a 700 ms budget and no timeout factor the unit is 160, so each weight stands
// for 10 ms. Both images are made before the first deadline is armed.
int32_t smallMirrored(DpmCall &k) {
    budget(k, 70);
    DecodeResult &res = k.ctx->result;
    k.a->activeSearchOptions |= kPassBit;
    k.setPassBit = true;
    k.tb->workOriginX = k.tb->workOriginY = 0;
    k.a->activeTimeLimits = 0;
    const RegionOfInterest whole{0, 0, k.entry.width, k.entry.height};
    const Image h = half(k, whole);
    if (h.pixels == nullptr)
        return 0;
    const Image quarter{h.pixels + h.width * h.height, h.width / 2, h.height / 2};
    if (percdm01(k.ctx, quarter.pixels, h.pixels, h.width, h.height, h.width, 2, 2) != 0)
        return 0;
    int32_t rc = 0;
    use(k, quarter.pixels, quarter.width, quarter.height);
    flags(k, 0xc0, 0);
    for (int32_t weight : {3, 6}) {
        arm(k, weight);
        // Smooths in place, so the second round sees the image smoothed twice; the loop over the
        // half image builds up in the same way.
        bordered(quarter);
        res.status = 0;
        rc = search(k, 1, true);
        if (accepted(k))
            return rc;
    }
    flags(k, 0x81, 0xc0);
    use(k, h.pixels, h.width, h.height);
    for (int32_t weight = 14; weight <= 70; weight += 8) {
        arm(k, weight);
        bordered(h);
        res.status = 0;
        rc = search(k, 1, true);
        if (accepted(k))
            return rc;
    }
    flags(k, 0, 0xc0 | 0x81);
    return rc;
}

int32_t markType29(DpmCall &k) {
    k.a->activeSearchOptions |= kPassBit;
    k.setPassBit = true;
    // The limit comes from the timeout factor alone; the caller's limit word is not used here, and
    // a factor of 0 gives a limit of 0.
    k.a->activeTimeLimits = limitWord(10 * int64_t{k.s->timeoutFactor});
    percst00(k.ctx, 1);
    const int32_t W = k.entry.width, H = k.entry.height;
    const RegionOfInterest win{W / 16, H / 8, W - 2 * (W / 16), H - 2 * (H / 8)};
    // Six and not three, because the copy is halved before the search and must keep at least 3
    // pixels a side.
    if (win.width < 6 || win.height < 6)
        return 0;
    const Image copy = copyWindow(k, win);
    mean(copy);
    perchp00(copy.pixels, copy.width, copy.height, copy.width);
    mean(copy);
    origin(k, win);
    flags(k, 0x80, 0);
    if (percdm01(k.ctx, copy.pixels, copy.pixels, copy.width, copy.height, copy.width, 2, 2) != 0)
        return 0;
    const Image h{copy.pixels, copy.width / 2, copy.height / 2};
    maximum(k, h);
    mean(h);
    use(k, h.pixels, h.width, h.height);
    flags(k, 0x81, 0);
    const int32_t rc = search(k, 1, false);
    if (accepted(k))
        return rc;
    useEntry(k);
    flags(k, 0, 0x81);
    k.s->searchWindow = RegionOfInterest{0, 0, k.entry.width, k.entry.height};
    return rc;
}

// One pass under the caller's own limits, over a full-size copy. Both the entry size and the
// position stay the same, so no work-image flag or origin is set.
int32_t basicDots(DpmCall &k) {
    const Image copy = copyWindow(k, RegionOfInterest{0, 0, k.entry.width, k.entry.height});
    minimum(k, copy);
    mean(copy);
    use(k, copy.pixels, copy.width, copy.height);
    k.a->activeTimeLimits = k.entryLimits;
    percst00(k.ctx, 1);
    // The caller may have set this bit itself, since it is also kBasicEtch, so it is cleared
    // afterwards only if it was not there before.
    const bool had = (k.a->activeSearchOptions & kPassBit) != 0;
    k.a->activeSearchOptions |= kPassBit;
    const int32_t rc = search(k, 1, false);
    if (!had)
        k.a->activeSearchOptions &= ~kPassBit;
    return rc;
}

// Four passes: the smoothed half, the plain half, a smoothed full-size copy, then the entry image
// as it is. Only the first passes 1 to the search. With a 300 ms budget and no timeout factor they
// must end at 80, 140, 200 and 300 ms.
int32_t inkJet(DpmCall &k) {
    budget(k, 15);
    k.a->activeSearchOptions |= kPassBit;
    k.setPassBit = true;
    k.tb->workOriginX = k.tb->workOriginY = 0;
    arm(k, 4);
    const Image h = half(k, RegionOfInterest{0, 0, k.entry.width, k.entry.height});
    if (h.pixels == nullptr)
        return 0;
    // Kept for the second pass, which wants the half image before smoothing.
    const Image plain{h.pixels + h.width * h.height, h.width, h.height};
    std::memcpy(plain.pixels, h.pixels, static_cast<size_t>(h.width) * h.height);
    bordered(h);
    use(k, h.pixels, h.width, h.height);
    flags(k, 0x81, 0);
    int32_t rc = search(k, 1, false);
    if (accepted(k))
        return rc;
    arm(k, 7);
    use(k, plain.pixels, plain.width, plain.height);
    rc = search(k, 0, false);
    if (accepted(k))
        return rc;
    arm(k, 10);
    flags(k, 0, 0x81);
    useEntry(k);
    // centre() is not used because without the crop it would return the search window, while this
    // pass takes the whole image.
    const RegionOfInterest c = k.s->dpmCentreWindow == 1
                                   ? RegionOfInterest{k.entry.width / 8, k.entry.height / 8,
                                                      k.entry.width - 2 * (k.entry.width / 8),
                                                      k.entry.height - 2 * (k.entry.height / 8)}
                                   : RegionOfInterest{0, 0, k.entry.width, k.entry.height};
    const Image copy = copyWindow(k, c);
    bordered(copy);
    use(k, copy.pixels, copy.width, copy.height);
    origin(k, c);
    flags(k, 0x80, 0);
    rc = search(k, 0, false);
    k.a->activeSearchOptions &= ~kPassBit;
    k.setPassBit = false;
    if (accepted(k))
        return rc;
    arm(k, 15);
    flags(k, 0, 0x80);
    useEntry(k);
    k.s->searchWindow = RegionOfInterest{0, 0, k.entry.width, k.entry.height};
    rc = searchAsIs(k, 0);
    return rc;
}

// Starts with the entry image itself, then turns to its middle: first halved, then at full size. A
// 1280 x 960 image with the centre window on is first searched in a window of 1216 x 704 at (32,
// 128); the later passes use 640 x 480 at (320, 240).
int32_t handheld(DpmCall &k) {
    budget(k, 12);
    const int32_t W = k.entry.width, H = k.entry.height;
    const int64_t L = k.unit;
    k.s->searchWindow = (W >= 640 && H >= 960 && k.s->dpmCentreWindow == 1)
                            ? RegionOfInterest{32, 128, W - 64, H - 256}
                            : RegionOfInterest{0, 0, W, H};
    // Both halves of the word are filled, and percst00 prefers the upper one. With a 240 ms budget
    // the unit is 320: the lower half holds 140 ms, the upper 80 ms, and the search deadline is 80
    // ms after the start.
    k.a->activeTimeLimits = limitWord((7 * L + 8) >> 4) | (limitWord((4 * L + 8) >> 4) << 16);
    percst00(k.ctx, 1);
    int32_t rc = searchAsIs(k, 1);
    if (accepted(k))
        return rc;
    arm(k, 10);
    const RegionOfInterest c{W / 4, H / 4, W - 2 * (W / 4), H - 2 * (H / 4)};
    if (c.width < 6 || c.height < 6)
        return rc;
    const Image copy = copyWindow(k, c);
    mean(copy);
    // The halved image goes behind the copy and not over it, because the last pass searches the
    // smoothed copy at full size.
    const Image second{copy.pixels + copy.width * copy.height, copy.width / 2, copy.height / 2};
    if (percdm01(k.ctx, second.pixels, copy.pixels, copy.width, copy.height, copy.width, 2, 2) != 0)
        return rc;
    use(k, second.pixels, second.width, second.height);
    origin(k, c);
    flags(k, 0x81, 0);
    rc = search(k, 1, true);
    if (accepted(k))
        return rc;
    arm(k, 12);
    flags(k, 0x80, 0x81);
    use(k, copy.pixels, copy.width, copy.height);
    rc = search(k, 1, true);
    if (accepted(k))
        return rc;
    flags(k, 0, 0x80);
    return rc;
}

int32_t basicEtch(DpmCall &k) {
    int32_t mean0 = 0, range = 0;
    int32_t probe = uiiycc00(k.ctx, 0, 1024, &mean0, &range);
    if (probe == 0)
        probe = uiiycc00(k.ctx, 724, 724, &mean0, &range);
    // With both probes at 0 and no explicit kBasicEtch request, the entry image is searched
    // unfiltered. Otherwise a smoothed copy of the same size is searched, so the clamped window
    // fits either way.
    if (probe == 0 && !(k.a->activeSearchOptions & kBasicEtch)) {
        percst00(k.ctx, 1);
        return searchAsIs(k, 1);
    }
    const Image copy = copyWindow(k, RegionOfInterest{0, 0, k.entry.width, k.entry.height});
    mean(copy);
    use(k, copy.pixels, copy.width, copy.height);
    percst00(k.ctx, 1);
    return searchAsIs(k, 1);
}

// Reduced-resolution and edge-enhanced retries share the per-stage budget.
void stageBudget(DecoderContext *ctx, int32_t ms) {
    ctx->active.activeTimeLimits = limitWord(ms);
    ctx->time.searchDeadlineMs = rtc_now_ms() + static_cast<uint32_t>(ms < 0 ? 0 : ms);
}

// A stop without data usually means only that the stage ran out of time, so it does not end the
// retry; the next stage gets a budget of its own.
bool stoppedWithData(const DecoderContext *ctx, int32_t rc) {
    return rc == KXD_STOP && ctx->result.dataLength > 0;
}

} // namespace

// Derives the deadline from the limit word, counted from the start of the decode. A locate time in
// the upper half wins over the whole budget in the lower half; if both are 0 the deadline is 0.
// Call it after each change of the word, or the old deadline stays in force.
void percst00(DecoderContext *ctx, int32_t) {
    const uint32_t limits = ctx->active.activeTimeLimits;
    const uint32_t locate = limits >> 16;
    const uint32_t budget = locate != 0 ? locate : limits;
    ctx->time.searchDeadlineMs = budget == 0 ? 0 : ctx->time.decodeStartMs + budget;
}

int32_t percdp00(DecoderContext *ctx) {
    DpmCall k{};
    k.ctx = ctx;
    k.s = &ctx->settings;
    k.a = &ctx->active;
    k.tb = &ctx->toolbox;
    return runSchedule(k);
}

// The first four indexed values are the stage budgets in milliseconds. A negative first value
// skips the full and half-size stages, a negative third one ends the retry before the last stage;
// with both negative the result is -1.
int32_t percrd01(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ActiveSettings &a = ctx->active;
    ToolboxState &tb = ctx->toolbox;
    if (a.activeGeneralOptions & (0x80 | 0x100))
        return 0;
    const int32_t *B = s.indexedValues;
    ImageDesc &im = s.image;
    const int32_t W = im.width, H = im.height;
    if (im.pixels == nullptr || W <= 0 || H <= 0)
        return 0;
    const uint32_t keepLimits = a.activeTimeLimits;
    const RegionOfInterest keepWindow = s.searchWindow;
    const SearchLocators &loc = searchLocators();
    // Every exit below goes through here, so the image, the window and the limits return together.
    // The work-image flags are set to 0, not to their former value.
    auto finish = [&](int32_t rc) {
        percrd00(ctx);
        tb.workImageFlags = 0;
        s.searchWindow = keepWindow;
        a.activeTimeLimits = keepLimits;
        return rc;
    };
    auto timed = [&](int32_t first, int32_t slot) {
        const uint32_t start = rtc_now_ms();
        const int32_t rc = loc.dtcsmo00(ctx, first);
        ctx->result.passTimes[slot] = static_cast<int32_t>(rtc_now_ms() - start);
        return rc;
    };
    int32_t rc = 0;
    if (int64_t{W} * H <= kWorkLimit && B[0] >= 0) {
        stageBudget(ctx, B[0]);
        percic00(tb.workPixels, im.pixels, W, H, im.lineDelta);
        tb.workWidth = W;
        tb.workHeight = H;
        perchp00(tb.workPixels, W, H, W);
        perclp00(tb.workPixels, W, H, W, 0);
        percmd00(ctx);
        tb.workImageFlags |= 0x20;
        rc = timed(1, 2);
        tb.workImageFlags &= ~0x20u;
        if (stoppedWithData(ctx, rc))
            return finish(KXD_STOP);
        stageBudget(ctx, B[1]);
        if (percdm01(ctx, tb.workPixels, tb.workPixels, W, H, W, 2, 2) == 0) {
            im.width = W / 2;
            im.height = H / 2;
            im.lineDelta = W / 2;
            RegionOfInterest &w = s.searchWindow;
            const RegionOfInterest full = w;
            // The window has to shrink with the image: (100, 40, 600, 400) becomes (50, 20, 300,
            // 200). The full one is put back right after the search, because the last stage scales
            // it again.
            w = RegionOfInterest{w.left / 2, w.top / 2, w.width / 2, w.height / 2};
            tb.workImageFlags |= 0x1;
            rc = timed(0, 3);
            w = full;
            tb.workImageFlags &= ~0x1u;
            if (stoppedWithData(ctx, rc))
                return finish(KXD_STOP);
        }
        percrd00(ctx);
        if (B[2] < 0)
            return finish(rc);
    } else if (B[2] < 0) {
        return finish(-1);
    }

    // Stage 3: decimated (odd budget) or up-sampled (even budget).
    stageBudget(ctx, B[2]);
    tb.workOriginX = tb.workOriginY = 0;
    RegionOfInterest &w = s.searchWindow;
    // The budget's lowest bit is also the selector: 301 ms decimates, 300 ms up-samples.
    if (B[2] & 1) {
        int32_t sx = 1, sy = 1;
        if (percdm03(ctx, &sx, &sy, 0, 0, W, H) != 0)
            return finish(0);
        percmd00(ctx);
        // Each of sx and sy serves as a test and as a shift count, so an axis that was not reduced
        // keeps its window. With sx = 1 and sy = 0 the flag is 0x400 and (100, 40, 600, 400)
        // becomes (50, 40, 300, 400).
        const uint32_t flag = (sx && sy) ? 0x1u : (sx ? 0x400u : 0x800u);
        tb.workImageFlags |= flag;
        perchp00(tb.workPixels, tb.workWidth, tb.workHeight, tb.workWidth);
        w = RegionOfInterest{w.left >> sx, w.top >> sy, w.width >> sx, w.height >> sy};
        rc = timed(0, 4);
        if (stoppedWithData(ctx, rc))
            return finish(KXD_STOP);
        stageBudget(ctx, B[3]);
        perclp00(tb.workPixels, tb.workWidth, tb.workHeight, tb.workWidth, 0);
        rc = timed(0, 5);
        return finish(rc);
    }
    const bool full = im.pixels == tb.fullImagePixels;
    const bool halfBuffer = im.decimatedBuffer != nullptr && im.pixels == im.decimatedBuffer;
    // Doubling both sides takes four times the pixels: 640 x 480 gives exactly 1228800 and still
    // fits.
    if ((!full && !halfBuffer) || 4 * int64_t{W} * H > kWorkLimit)
        return finish(0);
    const int32_t ow = 2 * W, oh = 2 * H;
    uint8_t *out = tb.workPixels;
    if (full) {
        for (int32_t y = 0; y < H; ++y) {
            const uint8_t *src = im.pixels + static_cast<intptr_t>(y) * im.lineDelta;
            uint8_t *row = out + static_cast<intptr_t>(2 * y) * ow;
            // Each pixel is written twice along the row, and the finished row is then copied to
            // the one below, so one source pixel fills a 2 x 2 block.
            for (int32_t x = 0; x < W; ++x)
                row[2 * x] = row[2 * x + 1] = src[x];
            std::memcpy(row + ow, row, static_cast<size_t>(ow));
        }
    } else {
        // When the current image is the decimated one, real full-size pixels exist and are copied
        // instead of being doubled. The full image may be larger than twice the half, as with odd
        // sizes; the surplus is left out.
        if (tb.fullImagePixels == nullptr || tb.fullImageWidth < ow || tb.fullImageHeight < oh)
            return finish(0);
        for (int32_t y = 0; y < oh; ++y)
            std::memcpy(out + static_cast<intptr_t>(y) * ow,
                        tb.fullImagePixels + static_cast<intptr_t>(y) * tb.fullImageLineDelta,
                        static_cast<size_t>(ow));
    }
    tb.workWidth = ow;
    tb.workHeight = oh;
    percmd00(ctx);
    tb.workImageFlags = 0x8;
    perclp00(out, ow, oh, ow, 0);
    perclp00(out, ow, oh, ow, 0);
    w = RegionOfInterest{2 * w.left, 2 * w.top, 2 * w.width, 2 * w.height};
    rc = timed(0, 4);
    if (stoppedWithData(ctx, rc))
        return finish(KXD_STOP);
    stageBudget(ctx, B[3]);
    for (int k = 0; k < 3; ++k)
        perclp00(out, ow, oh, ow, 0);
    rc = timed(0, 5);
    return finish(0);
}

// Searches a sharpened copy of the middle half of the image in each direction. The copy ends up in
// the decimated buffer, whose former content is lost. Returns 0 without a search when the image is
// too small, a buffer is absent or the window is too large.
int32_t perced01(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ToolboxState &tb = ctx->toolbox;
    ImageDesc &im = s.image;
    const int32_t W = im.width, H = im.height;
    const int64_t hw = W / 2, hh = H / 2;
    // The sharpened window is kept as 16-bit values with two extra columns and rows, hence the
    // factor 2. For 1280 x 960 that is 2 x 642 x 482 = 618888 bytes, within the limit.
    if (im.pixels == nullptr || im.decimatedBuffer == nullptr || W < 16 || H < 16 ||
        2 * (hw + 2) * (hh + 2) > kWorkLimit - 1 || hw * hh >= 327680)
        return 0;
    const uint32_t keepLimits = ctx->active.activeTimeLimits;
    stageBudget(ctx, s.indexedValues[0]);
    tb.workOriginX = W / 4;
    tb.workOriginY = H / 4;
    int16_t *sharp = reinterpret_cast<int16_t *>(tb.workPixels);
    perchp01(sharp, im.pixels, im.lineDelta, W / 4, H / 4, static_cast<int32_t>(hw + 2),
             static_cast<int32_t>(hh + 2), 0);
    percbsl0(im.decimatedBuffer, sharp, static_cast<int32_t>(hw), static_cast<int32_t>(hh), 2);
    // The save record is filled by hand, before the descriptor changes, so that percrd00 has the
    // entry image to put back after the search.
    tb.workSave = WorkImageSave{im.pixels, W, H, im.lineDelta};
    im.pixels = im.decimatedBuffer;
    im.width = static_cast<int32_t>(hw);
    im.height = static_cast<int32_t>(hh);
    im.lineDelta = static_cast<int32_t>(hw);
    const RegionOfInterest keepWindow = s.searchWindow;
    s.searchWindow = RegionOfInterest{0, 0, im.width, im.height};
    tb.workImageFlags |= 0x80;
    const int32_t rc = searchLocators().dtcsmo00(ctx, 1);
    tb.workImageFlags &= ~0x80u;
    percrd00(ctx);
    s.searchWindow = keepWindow;
    ctx->active.activeTimeLimits = keepLimits;
    return rc;
}

// Filters the current image itself, with no copy and nothing to restore, so every later search
// sees the changed pixels. With the centre window on, only the middle half in each direction
// changes; the row step stays that of the whole image.
void perced00(DecoderContext *ctx) {
    ImageDesc &im = ctx->settings.image;
    if (im.pixels == nullptr || im.width < 3 || im.height < 3)
        return;
    uint8_t *p = im.pixels;
    int32_t w = im.width, h = im.height;
    if (ctx->settings.dpmCentreWindow == 1) {
        p += static_cast<intptr_t>(im.height / 4) * im.lineDelta + im.width / 4;
        w = im.width / 2;
        h = im.height / 2;
    }
    perclp00(p, w, h, im.lineDelta, 0);
    perchp00(p, w, h, im.lineDelta);
    perclp00(p, w, h, im.lineDelta, 0);
    percmp00(p, ctx->search.dpmFilterRows, w, h, im.lineDelta, 2);
}
