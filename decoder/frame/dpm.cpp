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
    kBasicEtch = 0x4,
    kCellImage = 0x10,
};

// A limit word of at most 16 bits: a longer budget must not spill into the
// locate-time half of the word.
uint32_t limitWord(int64_t ms) {
    if (ms <= 0)
        return 0;
    return ms > 0xFFFF ? 0xFFFFu : static_cast<uint32_t>(ms);
}

struct Image {
    uint8_t *pixels;
    int32_t width;
    int32_t height;
};

// One call of the DPM driver.
class Schedule {
  public:
    explicit Schedule(DecoderContext *ctx)
        : ctx_(ctx), s_(ctx->settings), a_(ctx->active), tb_(ctx->toolbox) {}

    int32_t run();

  private:
    DecoderContext *ctx_;
    DecoderSettings &s_;
    ActiveSettings &a_;
    ToolboxState &tb_;
    Image entry_{};
    int32_t lineDelta_ = 0;
    RegionOfInterest window_{};
    uint32_t entryLimits_ = 0;
    int32_t entryPolarity_ = 0;
    uint32_t entryFlags_ = 0;
    int64_t unit_ = 0; // budget unit L: 16 x milliseconds per weight
    bool setPassBit_ = false;
    int32_t pass_ = 0;
    int32_t result_ = 0;
    uint32_t passStart_ = 0;

    uint8_t *work() { return tb_.workPixels; }
    uint8_t *rows() { return ctx_->search.dpmFilterRows; }
    bool accepted() const { return s_.resultCount > 0; }

    void budget(int64_t divisor) {
        const int64_t F = s_.timeoutFactor;
        const int64_t T = entryLimits_ & 0xFFFFu;
        if (F > 0)
            unit_ = 16 * F;
        else if (T != 0)
            unit_ = 16 * T / divisor;
        else
            unit_ = 0;
    }
    void arm(int64_t weight) {
        a_.activeTimeLimits = limitWord((weight * unit_ + 8) >> 4);
        percst00(ctx_, 1);
    }
    // The current image: a work image (the entry is saved the first time).
    void use(uint8_t *pixels, int32_t w, int32_t h) {
        if (tb_.workSave.pixels == nullptr)
            percmd00(ctx_);
        ImageDesc &im = s_.image;
        im.pixels = pixels;
        im.width = w;
        im.height = h;
        im.lineDelta = w;
    }
    void useEntry() {
        percrd00(ctx_);
        ImageDesc &im = s_.image;
        im.pixels = entry_.pixels;
        im.width = entry_.width;
        im.height = entry_.height;
        im.lineDelta = lineDelta_;
    }
    // Centre window (a, b) of the entry image, or the search window.
    RegionOfInterest centre(int32_t a, int32_t b) const {
        if (s_.dpmCentreWindow != 1)
            return window_;
        const int32_t W = entry_.width, H = entry_.height;
        return RegionOfInterest{W / a, H / b, W - 2 * (W / a), H - 2 * (H / b)};
    }
    void origin(const RegionOfInterest &w) {
        tb_.workOriginX = w.left;
        tb_.workOriginY = w.top;
    }
    // Copies a window of the entry image to the start of the work buffer.
    Image copyWindow(const RegionOfInterest &w) {
        const uint8_t *src = entry_.pixels + static_cast<intptr_t>(w.top) * lineDelta_ + w.left;
        percic00(work(), src, w.width, w.height, lineDelta_);
        tb_.workWidth = w.width;
        tb_.workHeight = w.height;
        return Image{work(), w.width, w.height};
    }
    // Half of a window of the entry image into the work buffer (null when
    // the decimation failed or stopped; *stop tells which).
    Image half(const RegionOfInterest &w, bool *stop) {
        ImageDesc &im = s_.image;
        uint8_t *keepPixels = im.pixels;
        const int32_t keepW = im.width, keepH = im.height, keepLd = im.lineDelta;
        im.pixels = entry_.pixels;
        im.width = entry_.width;
        im.height = entry_.height;
        im.lineDelta = lineDelta_;
        const int32_t r = percdm00(ctx_, w.left, w.top, w.width, w.height);
        im.pixels = keepPixels;
        im.width = keepW;
        im.height = keepH;
        im.lineDelta = keepLd;
        *stop = r == KXD_STOP;
        if (r != 0)
            return Image{};
        return Image{work(), tb_.workWidth, tb_.workHeight};
    }
    void minimum(const Image &im) { percmp00(im.pixels, rows(), im.width, im.height, im.width, 2); }
    void maximum(const Image &im) { percmp00(im.pixels, rows(), im.width, im.height, im.width, 1); }
    void mean(const Image &im) { perclp00(im.pixels, im.width, im.height, im.width, 0); }
    void bordered(const Image &im) {
        meanFilterBordered(im.pixels, im.pixels, im.width, im.height);
    }

    // One search pass over the current image: the search window becomes the
    // image (left and top to 0 when `zeroCorner`).
    int32_t search(int32_t first, bool zeroCorner) {
        RegionOfInterest &w = s_.searchWindow;
        if (zeroCorner)
            w.left = w.top = 0;
        w.width = s_.image.width;
        w.height = s_.image.height;
        return searchAsIs(first);
    }
    int32_t searchAsIs(int32_t first) {
        passStart_ = rtc_now_ms();
        result_ = searchLocators().dtcsmo00(ctx_, first);
        storeTime();
        return result_;
    }
    void storeTime() {
        const int32_t slot = 2 + (pass_ < 3 ? pass_ : 3);
        ctx_->result.passTimes[slot] = static_cast<int32_t>(rtc_now_ms() - passStart_);
        ++pass_;
    }
    void flags(uint32_t set, uint32_t clear) {
        tb_.workImageFlags = (tb_.workImageFlags & ~clear) | set;
    }

    int32_t dotPeenDark();
    int32_t dotPeenLight();
    int32_t laserEtch();
    int32_t smallMirrored();
    int32_t markType29();
    int32_t basicDots();
    int32_t inkJet();
    int32_t handheld();
    int32_t basicEtch();
};

int32_t Schedule::run() {
    ImageDesc &im = s_.image;
    entry_ = Image{im.pixels, im.width, im.height};
    lineDelta_ = im.lineDelta;
    const int32_t W = im.width, H = im.height;
    if (im.pixels == nullptr || W <= 0 || H <= 0 || int64_t{W} * H > kWorkLimit || W > 1280)
        return 0;
    // The search window clamped as the search pass clamps it.
    RegionOfInterest &w = s_.searchWindow;
    int64_t left = w.left, top = w.top;
    if (left < 0 || left > W - 1)
        left = 0;
    if (top < 0 || top > H - 1)
        top = 0;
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
    window_ = w;
    if (window_.width < 3 || window_.height < 3)
        return 0;

    uint32_t type = 0;
    const uint32_t options = a_.activeSearchOptions;
    for (uint32_t t : {kDotPeenDark, kDotPeenLight, kLaserEtch, kSmallMirrored, kMarkType29,
                       kBasicDots, kInkJet, kHandheld, kBasicEtch, kCellImage}) {
        if (options & t) {
            type = t;
            break;
        }
    }
    if (type == 0)
        return 0;
    entryLimits_ = a_.activeTimeLimits;
    entryPolarity_ = s_.polarities[0];
    entryFlags_ = tb_.workImageFlags;
    int32_t rc = 0;
    switch (type) {
    case kDotPeenDark:
        rc = dotPeenDark();
        break;
    case kDotPeenLight:
        rc = dotPeenLight();
        break;
    case kLaserEtch:
        rc = laserEtch();
        break;
    case kSmallMirrored:
        rc = smallMirrored();
        break;
    case kMarkType29:
        rc = markType29();
        break;
    case kBasicDots:
        rc = basicDots();
        break;
    case kInkJet:
        rc = inkJet();
        break;
    case kHandheld:
        rc = handheld();
        break;
    default:
        rc = basicEtch();
        break;
    }
    a_.activeTimeLimits = entryLimits_;
    s_.polarities[0] = entryPolarity_;
    if (setPassBit_)
        a_.activeSearchOptions &= ~kPassBit;
    return rc;
}

int32_t Schedule::dotPeenDark() {
    budget(17);
    s_.polarities[0] = 1;
    a_.activeSearchOptions |= kPassBit;
    setPassBit_ = true;
    RegionOfInterest win = window_;
    if (s_.dpmCentreWindow == 1) {
        const int32_t W = entry_.width, H = entry_.height;
        const int32_t top = W < H ? (H - W) / 2 : 0;
        win = RegionOfInterest{0, top, W, H - 2 * top};
    }
    DecodeResult &res = ctx_->result;
    // Pass 1: half of the window, minimum, bordered mean into a second image.
    arm(6);
    bool stop = false;
    const Image h = half(win, &stop);
    if (h.pixels == nullptr)
        return 0;
    minimum(h);
    const Image second{h.pixels + h.width * h.height, h.width, h.height};
    meanFilterBordered(second.pixels, h.pixels, h.width, h.height);
    use(second.pixels, second.width, second.height);
    origin(win);
    flags(0x81, 0);
    res.status = 0;
    int32_t rc = search(1, true);
    if (accepted() || s_.preprocessFilter == 3 || s_.preprocessFilter == 4)
        return rc;
    flags(0, 0x81);
    bool quarterMark = false;
    // Passes 2 and 3: a quarter of the minimum-filtered half image.
    arm(10);
    const Image third{second.pixels + second.width * second.height, h.width / 2, h.height / 2};
    if (percdm01(ctx_, third.pixels, h.pixels, h.width, h.height, h.width, 2, 2) == 0) {
        minimum(third);
        bordered(third);
        use(third.pixels, third.width, third.height);
        flags(0xc0, 0);
        res.status = 0;
        rc = search(1, true);
        if (accepted())
            return rc;
        quarterMark = res.status == StatusFoundDataMatrix;
        arm(12);
        minimum(third);
        res.status = 0;
        rc = search(1, true);
        if (accepted())
            return rc;
        flags(0, 0xc0);
        // The square a quarter-size pass saw, sampled on the half image.
        DmHalfSizeQuadStore &store = ctx_->dm.halfSizeStore;
        if (store.flag == 1) {
            store.flag = 0;
            arm(13);
            use(second.pixels, second.width, second.height);
            flags(0x81, 0);
            res.status = 0;
            passStart_ = rtc_now_ms();
            rc = searchLocators().lctddf01(ctx_);
            --pass_;
            storeTime();
            flags(0xc0, 0x81);
            if (rc == KXD_STOP || accepted())
                return rc;
            flags(0, 0xc0);
        }
    }
    // Pass 4: full resolution, or the half image once more.
    arm(17);
    useEntry();
    res.status = 0;
    if (!quarterMark) {
        const RegionOfInterest c = centre(8, 4);
        if (c.width < 3 || c.height < 3)
            return rc;
        const Image copy = copyWindow(c);
        minimum(copy);
        bordered(copy);
        use(copy.pixels, copy.width, copy.height);
        origin(c);
        flags(0x80, 0);
        rc = search(1, true);
        if (accepted())
            return rc;
        flags(0, 0x80);
    } else {
        minimum(h);
        bordered(h);
        use(h.pixels, h.width, h.height);
        origin(win);
        flags(0x81, 0);
        rc = search(1, true);
        if (accepted())
            return rc;
        flags(0, 0x81);
    }
    return rc;
}

int32_t Schedule::dotPeenLight() {
    budget(13);
    s_.polarities[0] = -1;
    a_.activeSearchOptions |= kPassBit;
    setPassBit_ = true;
    const RegionOfInterest win = centre(8, 8);
    arm(3);
    bool stop = false;
    const Image h = half(win, &stop);
    if (h.pixels == nullptr)
        return 0;
    const Image second{h.pixels + h.width * h.height, h.width, h.height};
    std::memcpy(second.pixels, h.pixels, static_cast<size_t>(h.width) * h.height);
    use(h.pixels, h.width, h.height);
    origin(win);
    flags(0x81, 0);
    mean(h);
    int32_t rc = search(1, true);
    if (accepted())
        return rc;
    arm(6);
    maximum(second);
    std::memcpy(h.pixels, second.pixels, static_cast<size_t>(h.width) * h.height);
    mean(h);
    rc = search(1, true);
    if (accepted())
        return rc;
    arm(10);
    mean(h);
    rc = search(1, true);
    if (accepted())
        return rc;
    flags(0, 0x81);
    arm(13);
    if (tb_.workImageFlags & kWorkDpmHalf) {
        useEntry();
        const RegionOfInterest c = centre(8, 4);
        if (c.width < 3 || c.height < 3)
            return rc;
        const Image copy = copyWindow(c);
        bordered(copy);
        use(copy.pixels, copy.width, copy.height);
        origin(c);
        flags(0x80, 0);
        rc = search(1, true);
        if (accepted())
            return rc;
        flags(0, 0x80);
    } else {
        maximum(second);
        mean(second);
        use(second.pixels, second.width, second.height);
        flags(0x81, 0);
        rc = search(1, true);
        if (accepted())
            return rc;
        flags(0, 0x81);
    }
    return rc;
}

int32_t Schedule::laserEtch() {
    budget(14);
    a_.activeSearchOptions |= kPassBit;
    setPassBit_ = true;
    const RegionOfInterest win = centre(8, 4);
    if (win.width < 3 || win.height < 3)
        return 0;
    arm(8);
    const Image copy = copyWindow(win);
    mean(copy);
    use(copy.pixels, copy.width, copy.height);
    origin(win);
    flags(0x80, 0);
    s_.searchWindow = RegionOfInterest{0, 0, copy.width, copy.height};
    int32_t rc = searchAsIs(1);
    if (accepted())
        return rc;
    arm(11);
    if (percdm01(ctx_, copy.pixels, copy.pixels, copy.width, copy.height, copy.width, 2, 2) == 0) {
        use(copy.pixels, copy.width / 2, copy.height / 2);
        flags(0x01, 0);
        rc = search(1, true);
        if (accepted())
            return rc;
        flags(0, 0x01);
    }
    arm(14);
    useEntry();
    s_.searchWindow = win;
    a_.activeSearchOptions &= ~kPassBit;
    setPassBit_ = false;
    tb_.workImageFlags = entryFlags_;
    rc = searchAsIs(1);
    return rc;
}

int32_t Schedule::smallMirrored() {
    budget(70);
    DecodeResult &res = ctx_->result;
    a_.activeSearchOptions |= kPassBit;
    setPassBit_ = true;
    tb_.workOriginX = tb_.workOriginY = 0;
    a_.activeTimeLimits = 0;
    const RegionOfInterest whole{0, 0, entry_.width, entry_.height};
    bool stop = false;
    const Image h = half(whole, &stop);
    if (h.pixels == nullptr)
        return 0;
    const Image quarter{h.pixels + h.width * h.height, h.width / 2, h.height / 2};
    if (percdm01(ctx_, quarter.pixels, h.pixels, h.width, h.height, h.width, 2, 2) != 0)
        return 0;
    int32_t rc = 0;
    use(quarter.pixels, quarter.width, quarter.height);
    flags(0xc0, 0);
    for (int32_t weight : {3, 6}) {
        arm(weight);
        bordered(quarter);
        res.status = 0;
        rc = search(1, true);
        if (accepted())
            return rc;
    }
    flags(0x81, 0xc0);
    use(h.pixels, h.width, h.height);
    for (int32_t weight = 14; weight <= 70; weight += 8) {
        arm(weight);
        bordered(h);
        res.status = 0;
        rc = search(1, true);
        if (accepted())
            return rc;
    }
    flags(0, 0xc0 | 0x81);
    return rc;
}

int32_t Schedule::markType29() {
    a_.activeSearchOptions |= kPassBit;
    setPassBit_ = true;
    a_.activeTimeLimits = limitWord(10 * int64_t{s_.timeoutFactor});
    percst00(ctx_, 1);
    const int32_t W = entry_.width, H = entry_.height;
    const RegionOfInterest win{W / 16, H / 8, W - 2 * (W / 16), H - 2 * (H / 8)};
    if (win.width < 6 || win.height < 6)
        return 0;
    const Image copy = copyWindow(win);
    mean(copy);
    perchp00(copy.pixels, copy.width, copy.height, copy.width);
    mean(copy);
    origin(win);
    flags(0x80, 0);
    if (percdm01(ctx_, copy.pixels, copy.pixels, copy.width, copy.height, copy.width, 2, 2) != 0)
        return 0;
    const Image h{copy.pixels, copy.width / 2, copy.height / 2};
    maximum(h);
    mean(h);
    use(h.pixels, h.width, h.height);
    flags(0x81, 0);
    const int32_t rc = search(1, false);
    if (accepted())
        return rc;
    useEntry();
    flags(0, 0x81);
    s_.searchWindow = RegionOfInterest{0, 0, entry_.width, entry_.height};
    return rc;
}

int32_t Schedule::basicDots() {
    const Image copy = copyWindow(RegionOfInterest{0, 0, entry_.width, entry_.height});
    minimum(copy);
    mean(copy);
    use(copy.pixels, copy.width, copy.height);
    a_.activeTimeLimits = entryLimits_;
    percst00(ctx_, 1);
    const bool had = (a_.activeSearchOptions & kPassBit) != 0;
    a_.activeSearchOptions |= kPassBit;
    const int32_t rc = search(1, false);
    if (!had)
        a_.activeSearchOptions &= ~kPassBit;
    return rc;
}

int32_t Schedule::inkJet() {
    budget(15);
    a_.activeSearchOptions |= kPassBit;
    setPassBit_ = true;
    tb_.workOriginX = tb_.workOriginY = 0;
    arm(4);
    bool stop = false;
    const Image h = half(RegionOfInterest{0, 0, entry_.width, entry_.height}, &stop);
    if (h.pixels == nullptr)
        return 0;
    const Image plain{h.pixels + h.width * h.height, h.width, h.height};
    std::memcpy(plain.pixels, h.pixels, static_cast<size_t>(h.width) * h.height);
    bordered(h);
    use(h.pixels, h.width, h.height);
    flags(0x81, 0);
    int32_t rc = search(1, false);
    if (accepted())
        return rc;
    arm(7);
    use(plain.pixels, plain.width, plain.height);
    rc = search(0, false);
    if (accepted())
        return rc;
    arm(10);
    flags(0, 0x81);
    useEntry();
    const RegionOfInterest c = s_.dpmCentreWindow == 1
                                   ? RegionOfInterest{entry_.width / 8, entry_.height / 8,
                                                      entry_.width - 2 * (entry_.width / 8),
                                                      entry_.height - 2 * (entry_.height / 8)}
                                   : RegionOfInterest{0, 0, entry_.width, entry_.height};
    const Image copy = copyWindow(c);
    bordered(copy);
    use(copy.pixels, copy.width, copy.height);
    origin(c);
    flags(0x80, 0);
    rc = search(0, false);
    a_.activeSearchOptions &= ~kPassBit;
    setPassBit_ = false;
    if (accepted())
        return rc;
    arm(15);
    flags(0, 0x80);
    useEntry();
    s_.searchWindow = RegionOfInterest{0, 0, entry_.width, entry_.height};
    rc = searchAsIs(0);
    return rc;
}

int32_t Schedule::handheld() {
    budget(12);
    const int32_t W = entry_.width, H = entry_.height;
    const int64_t L = unit_;
    s_.searchWindow = (W >= 640 && H >= 960 && s_.dpmCentreWindow == 1)
                          ? RegionOfInterest{32, 128, W - 64, H - 256}
                          : RegionOfInterest{0, 0, W, H};
    a_.activeTimeLimits = limitWord((7 * L + 8) >> 4) | (limitWord((4 * L + 8) >> 4) << 16);
    percst00(ctx_, 1);
    int32_t rc = searchAsIs(1);
    if (accepted())
        return rc;
    arm(10);
    const RegionOfInterest c{W / 4, H / 4, W - 2 * (W / 4), H - 2 * (H / 4)};
    if (c.width < 6 || c.height < 6)
        return rc;
    const Image copy = copyWindow(c);
    mean(copy);
    const Image second{copy.pixels + copy.width * copy.height, copy.width / 2, copy.height / 2};
    if (percdm01(ctx_, second.pixels, copy.pixels, copy.width, copy.height, copy.width, 2, 2) != 0)
        return rc;
    use(second.pixels, second.width, second.height);
    origin(c);
    flags(0x81, 0);
    rc = search(1, true);
    if (accepted())
        return rc;
    arm(12);
    flags(0x80, 0x81);
    use(copy.pixels, copy.width, copy.height);
    rc = search(1, true);
    if (accepted())
        return rc;
    flags(0, 0x80);
    return rc;
}

int32_t Schedule::basicEtch() {
    int32_t mean0 = 0, range = 0;
    int32_t probe = uiiycc00(ctx_, 0, 1024, &mean0, &range);
    if (probe == 0)
        probe = uiiycc00(ctx_, 724, 724, &mean0, &range);
    if (probe == 0 && !(a_.activeSearchOptions & kBasicEtch)) {
        percst00(ctx_, 1);
        return searchAsIs(1);
    }
    const Image copy = copyWindow(RegionOfInterest{0, 0, entry_.width, entry_.height});
    mean(copy);
    use(copy.pixels, copy.width, copy.height);
    percst00(ctx_, 1);
    return searchAsIs(1);
}

// Reduced-resolution and edge-enhanced retries share the per-stage budget.
void stageBudget(DecoderContext *ctx, int32_t ms) {
    ctx->active.activeTimeLimits = limitWord(ms);
    ctx->time.searchDeadlineMs = rtc_now_ms() + static_cast<uint32_t>(ms < 0 ? 0 : ms);
}

bool stoppedWithData(const DecoderContext *ctx, int32_t rc) {
    return rc == KXD_STOP && ctx->result.dataLength > 0;
}

} // namespace

void percst00(DecoderContext *ctx, int32_t) {
    const uint32_t limits = ctx->active.activeTimeLimits;
    const uint32_t locate = limits >> 16;
    const uint32_t budget = locate != 0 ? locate : limits;
    ctx->time.searchDeadlineMs = budget == 0 ? 0 : ctx->time.decodeStartMs + budget;
}

int32_t percdp00(DecoderContext *ctx) {
    Schedule schedule(ctx);
    return schedule.run();
}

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
    if (B[2] & 1) {
        int32_t sx = 1, sy = 1;
        if (percdm03(ctx, &sx, &sy, 0, 0, W, H) != 0)
            return finish(0);
        percmd00(ctx);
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
    if ((!full && !halfBuffer) || 4 * int64_t{W} * H > kWorkLimit)
        return finish(0);
    const int32_t ow = 2 * W, oh = 2 * H;
    uint8_t *out = tb.workPixels;
    if (full) {
        for (int32_t y = 0; y < H; ++y) {
            const uint8_t *src = im.pixels + static_cast<intptr_t>(y) * im.lineDelta;
            uint8_t *row = out + static_cast<intptr_t>(2 * y) * ow;
            for (int32_t x = 0; x < W; ++x)
                row[2 * x] = row[2 * x + 1] = src[x];
            std::memcpy(row + ow, row, static_cast<size_t>(ow));
        }
    } else {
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

int32_t perced01(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    ToolboxState &tb = ctx->toolbox;
    ImageDesc &im = s.image;
    const int32_t W = im.width, H = im.height;
    const int64_t hw = W / 2, hh = H / 2;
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
