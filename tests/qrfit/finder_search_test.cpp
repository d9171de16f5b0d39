// The QR finder search on rendered finders: border probes, run ratios and
// the loose test, the size floor, the fit at the candidate points, the
// found status, the retry of small symbols on a pre-conditioned window and
// the once-per-decode failure report.
#include <gtest/gtest.h>

#include <vector>

#include "frame/kxd_internal.h"
#include "frame/probes.h"
#include "frame/resample.h"
#include "kxd.h"
#include "qr/locator_api.h"
#include "qr/qr_finder_search.h"
#include "qrfit_support.h"
#include "support/image_description.h"

using namespace qrfittest;

namespace {

int gStatusCalls = 0;
int32_t gStatusSeen = 0;
int32_t gFirstStatus = 0;
int32_t gCornerSeen[2] = {};
DecoderContext *gCtx = nullptr;
void countStatus(int) {
    ++gStatusCalls;
    if (gCtx != nullptr && gStatusCalls == 1)
        gFirstStatus = gCtx->result.status;
    if (gCtx != nullptr) {
        gStatusSeen = gCtx->result.status;
        gCornerSeen[0] = gCtx->result.corners[2][0];
        gCornerSeen[1] = gCtx->result.corners[2][1];
    }
}

// Three candidate points on the left border of the top-left finder: the
// centre line and two lines `offset` modules above and below.
void leftBorderCandidate(const FinderScene &s, FixPoint out[3], double offset = 1.0) {
    out[0] = s.at(0, 3.5);
    out[1] = s.at(0, 3.5 - offset);
    out[2] = s.at(0, 3.5 + offset);
}

// The words the sweep leaves for a QR candidate.
void sweepWords(DecoderContext *ctx, double moduleSize, int32_t polarity, int32_t locator = 19) {
    ctx->linear.locatorId = locator;
    ctx->linear.polarity = polarity;
    ctx->linear.moduleEstimate = static_cast<int32_t>(moduleSize * 10 + 0.5);
    ctx->linear.samplingStep = 1;
}

struct SearchCase {
    double moduleSize;
    double angle;
    bool lightOnDark;
};

TEST(QrFinderSearch, RenderedFindersAreFittedReportedAndRead) {
    const std::vector<SearchCase> cases = {{2, 0, false},  {3, 30, false}, {4, 45, true},
                                           {6, 30, false}, {8, 0, true},   {5, 45, false}};
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "module " << c.moduleSize << " angle " << c.angle);
        auto ctx = makeContext();
        gCtx = ctx.get();
        gStatusCalls = 0;
        ctx->settings.callbacks.status = countStatus;
        FinderScene s;
        ASSERT_TRUE(makeQrScene(&s, c.moduleSize, c.angle, c.lightOnDark));
        describeImage(ctx.get(), s.image);
        sweepWords(ctx.get(), c.moduleSize, c.lightOnDark ? -1 : 1);
        FixPoint cand[3];
        leftBorderCandidate(s, cand);
        // The road beyond the fit reads the symbol; without a result
        // callback its delivery rejects it (status 80) and goes on.
        EXPECT_EQ(lctqts00(ctx.get(), cand, 0, 1), 0);
        EXPECT_EQ(ctx->result.status, StatusDecodedButRejected);
        const QrFinderCandidate &f = ctx->qr.finder;
        EXPECT_EQ(f.polarity, c.lightOnDark ? -1 : 1);
        EXPECT_EQ(f.bloomState, 0);
        EXPECT_NEAR(f.moduleWidth, 10 * c.moduleSize, 2 + c.moduleSize);
        EXPECT_NEAR(f.darkWidth + f.lightWidth, 20 * c.moduleSize, 4 + 2 * c.moduleSize);
        EXPECT_GT(f.meanBorderStrength, 10);
        // A finder above 1.7 samples per module is reported found first.
        EXPECT_EQ(gFirstStatus, StatusFoundQRCode);
        EXPECT_GE(gStatusCalls, 1);
    }
    gCtx = nullptr;
}

TEST(QrFinderSearch, ProbesOffTheImageAndScanLineRuns) {
    auto ctx = makeContext();
    // Every border probe leaves a small image, even shortened.
    GreyImage blank;
    blank.width = blank.height = 24;
    blank.pixels.assign(24 * 24, 200);
    describeImage(ctx.get(), blank);
    sweepWords(ctx.get(), 10, 1);
    FixPoint cand[3] = {{12 << 10, 12 << 10}, {12 << 10, 8 << 10}, {12 << 10, 16 << 10}};
    EXPECT_EQ(lctqts00(ctx.get(), cand, 0, 1), -21);
    // Two points that coincide give no border direction.
    cand[2] = cand[1];
    EXPECT_EQ(lctqts00(ctx.get(), cand, 0, 1), -21);
    EXPECT_EQ(lctqts00(ctx.get(), nullptr, 0, 1), -21);

    // A point whose probe leaves the image keeps the scan line's runs in its
    // slot, and the ratio test judges those: here the only finder runs.
    GreyImage bar;
    bar.width = 120;
    bar.height = 80;
    bar.pixels.assign(120 * 80, 200);
    for (int y = 0; y < 80; ++y)
        for (int x = 30; x < 40; ++x)
            bar.at(x, y) = 30;
    describeImage(ctx.get(), bar);
    sweepWords(ctx.get(), 6, 1);
    cand[0] = FixPoint{0, 40 << 10};
    cand[1] = FixPoint{30 << 10, 30 << 10};
    cand[2] = FixPoint{30 << 10, 50 << 10};
    ProbeEdgeSlot &slot0 = ctx->toolbox.slots[0];
    const int32_t runs[5] = {60, 60, 180, 60, 60};
    slot0.count = 5;
    slot0.edges[0] = 30;
    for (int k = 0; k < 5; ++k) {
        slot0.widths[k] = runs[k];
        slot0.edges[k + 1] = slot0.edges[k] + runs[k];
    }
    EXPECT_EQ(lctqts00(ctx.get(), cand, 0, 1), -23); // no finder to fit at any point
    EXPECT_EQ(ctx->qr.finder.moduleWidth, 420 / 7);
    EXPECT_EQ(ctx->qr.finder.darkWidth, 300 / 5);
    EXPECT_EQ(ctx->qr.finder.lightWidth, 60);
}

TEST(QrFinderSearch, SizeFloorDependsOnTheEnabledSymbologies) {
    struct SizeCase {
        double moduleSize;
        uint32_t mask;
        bool refused;
    };
    // Dark plus light below 3.2 samples with QR enabled, 6 samples otherwise.
    const SizeCase cases[] = {{1.4, SYM_QRCODE, true},
                              {2.9, SYM_HANXIN, true},
                              {2.9, SYM_MICROQR, false},
                              {3.3, SYM_HANXIN, false}};
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "module " << c.moduleSize << " mask " << c.mask);
        auto ctx = makeContext();
        ctx->active.activeSymbologyMask = c.mask;
        FinderScene s;
        s.opts.supersample = 16;
        ASSERT_TRUE(makeQrScene(&s, c.moduleSize, 0, false));
        describeImage(ctx.get(), s.image);
        sweepWords(ctx.get(), c.moduleSize, 1);
        FixPoint cand[3];
        leftBorderCandidate(s, cand, 0.5);
        const int32_t r = lctqts00(ctx.get(), cand, 0, 1);
        if (c.refused)
            EXPECT_EQ(r, -22);
        else
            EXPECT_NE(r, -22);
        EXPECT_NE(r, -21);
    }
}

// 3 x 3 minimum filter: every dark area grows by one pixel on each side.
GreyImage erode(const GreyImage &in) {
    GreyImage out = in;
    for (int y = 1; y + 1 < in.height; ++y)
        for (int x = 1; x + 1 < in.width; ++x) {
            uint8_t v = 255;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    v = std::min(v, in.at(x + i, y + j));
            out.at(x, y) = v;
        }
    return out;
}

TEST(QrFinderSearch, BloomingFinderIsAcceptedAtTheFirstPoint) {
    auto ctx = makeContext();
    FinderScene s;
    ASSERT_TRUE(makeQrScene(&s, 6, 0, false));
    const GreyImage bloomed = erode(s.image);
    describeImage(ctx.get(), bloomed);
    sweepWords(ctx.get(), 6, 1);
    FixPoint cand[3];
    leftBorderCandidate(s, cand);
    // The border moved out by a pixel with the bloom.
    for (FixPoint &p : cand)
        p.x -= 1024;
    const int32_t r = lctqts00(ctx.get(), cand, 0, 1);
    EXPECT_EQ(ctx->qr.finder.bloomState, 2);
    EXPECT_NE(r, -21);
    EXPECT_NE(r, -22);
}

// A finder whose far ring runs into a dark block: four runs, then dark.
const char *const kMergedFarRing[] = {
    "................", ".#############..", ".#.....#######..",
    ".#.###.#######..", ".#.###.#######..", ".#.###.#######..",
    ".#.....#######..", ".#############..", "................",
};

TEST(QrFinderSearch, TruncatedFinderNeedsTheSweepsRingTest) {
    for (const int32_t ring : {0, 1}) {
        auto ctx = makeContext();
        FinderScene s;
        makeRowsScene(&s, kMergedFarRing, 9, 5, 0);
        describeImage(ctx.get(), s.image);
        sweepWords(ctx.get(), 5, 1);
        ctx->search.qrProbesAgree = ring;
        FixPoint cand[3] = {s.at(1, 4.5), s.at(1, 3.5), s.at(1, 5.5)};
        const int32_t r = lctqts00(ctx.get(), cand, 0, 1);
        EXPECT_EQ(ctx->search.qrProbesAgree, 0); // read once, by this candidate
        if (ring == 0) {
            EXPECT_EQ(r, -21);
        } else {
            EXPECT_NE(r, -21);
            EXPECT_EQ(ctx->qr.finder.ringCandidate, 1);
            // Four runs of six modules: one module each.
            EXPECT_NEAR(ctx->qr.finder.moduleWidth, 50, 6);
        }
    }
    // As a Han Xin candidate the truncated finder is never taken.
    auto ctx = makeContext();
    ctx->active.activeSymbologyMask = SYM_HANXIN;
    FinderScene s;
    makeRowsScene(&s, kMergedFarRing, 9, 5, 0);
    describeImage(ctx.get(), s.image);
    sweepWords(ctx.get(), 5, 1, 23);
    ctx->search.qrProbesAgree = 1;
    FixPoint cand[3] = {s.at(1, 4.5), s.at(1, 3.5), s.at(1, 5.5)};
    EXPECT_EQ(lctqts00(ctx.get(), cand, 0, 1), -21);
}

// A finder whose centre block is one module tall: the runs pass, the fit
// does not.
const char *const kFlatCentre[] = {
    ".........", ".#######.", ".#.....#.", ".#.....#.", ".#.###.#.",
    ".#.....#.", ".#.....#.", ".#######.", ".........",
};

TEST(QrFinderSearch, NoFitAtAnyPoint) {
    auto ctx = makeContext();
    gStatusCalls = 0;
    ctx->settings.callbacks.status = countStatus;
    FinderScene s;
    makeRowsScene(&s, kFlatCentre, 9, 8, 0);
    describeImage(ctx.get(), s.image);
    sweepWords(ctx.get(), 8, 1);
    FixPoint cand[3] = {s.at(1, 4.5), s.at(1, 4.2), s.at(1, 4.8)};
    EXPECT_EQ(lctqts00(ctx.get(), cand, 0, 1), -23);
    EXPECT_EQ(ctx->result.status, 0);
    EXPECT_EQ(gStatusCalls, 0);
    // A raised stop flag ends the search after the tries.
    ctx->settings.stopFlag = 1;
    EXPECT_EQ(lctqts00(ctx.get(), cand, 0, 1), KXD_STOP);
}

TEST(QrFinderSearch, FailureIsReportedOncePerDecode) {
    auto ctx = makeContext();
    gCtx = ctx.get();
    gStatusCalls = 0;
    EXPECT_EQ(finishQrCandidate(ctx.get(), KXD_STOP), KXD_STOP);
    // Without a status callback nothing is counted.
    ctx->result.status = StatusFailureDecodeQR;
    EXPECT_EQ(finishQrCandidate(ctx.get(), -24), -1);
    EXPECT_EQ(ctx->qr.failureReportCount, 0);
    ctx->settings.callbacks.status = countStatus;
    // A symbol located on the half-size image: its corners reach the
    // callback in full-image pixels.
    ctx->toolbox.workImageFlags = kWorkDecimated2;
    ctx->result.corners[2][0] = 40;
    ctx->result.corners[2][1] = 30;
    EXPECT_EQ(finishQrCandidate(ctx.get(), -1), -1);
    EXPECT_EQ(gStatusCalls, 1);
    EXPECT_EQ(gStatusSeen, StatusFailureDecodeQR);
    EXPECT_EQ(gCornerSeen[0], 80);
    EXPECT_EQ(gCornerSeen[1], 60);
    // Later failures of the same decode are counted, not reported.
    EXPECT_EQ(finishQrCandidate(ctx.get(), -27), -1);
    EXPECT_EQ(finishQrCandidate(ctx.get(), -1), -1);
    EXPECT_EQ(gStatusCalls, 1);
    EXPECT_EQ(ctx->qr.failureReportCount, 3);
    // Another status is no failure to report.
    ctx->result.status = StatusFoundQRCode;
    EXPECT_EQ(finishQrCandidate(ctx.get(), -1), -1);
    EXPECT_EQ(ctx->qr.failureReportCount, 3);
    gCtx = nullptr;
}

TEST(QrFinderSearch, EachDecodeStartsWithNoReportedFailure) {
    kxd_resetLibraryForTests();
    ASSERT_EQ(KXD_Create(), 1);
    DecoderContext *ctx = kxd_context();
    ASSERT_NE(ctx, nullptr);
    GreyImage blank;
    blank.width = 64;
    blank.height = 48;
    blank.pixels.assign(64 * 48, 200);
    KXD_Set(1, 0, reinterpret_cast<intptr_t>(blank.pixels.data()));
    KXD_SetInt(1, 1, 64);
    KXD_SetInt(1, 2, 48);
    KXD_SetInt(1, 3, 64);
    ctx->settings.symbologyMask = SYM_QRCODE;
    ctx->qr.failureReportCount = 4;
    KXD_Decode(1);
    EXPECT_EQ(ctx->qr.failureReportCount, 0);
    kxd_resetLibraryForTests();
}

// The retry of a small symbol on a window around the top-left finder.
struct RetryScene {
    FinderScene s;
    QrCandidateGeometry g{};
    QrFinderRecord finders[4]{};
    QrPreconditionWindow window{};
    int32_t version = -1;
};

void setUpRetry(DecoderContext *ctx, RetryScene *r, double moduleSize) {
    ASSERT_TRUE(makeQrScene(&r->s, moduleSize, 0, false));
    describeImage(ctx, r->s.image);
    setCandidate(ctx, moduleSize, 1);
    ctx->linear.locatorId = 19;
    leftBorderCandidate(r->s, r->g.points);
    r->g.dx = 0;
    r->g.dy = 1024;
    r->g.hint = -1;
    const int32_t m = static_cast<int32_t>(moduleSize + 0.5);
    r->g.fitLength = (m < 6 ? 3 : m / 2) + 4 + static_cast<int32_t>(7 * moduleSize);
    // The symbol with five modules around it.
    const FixPoint tl = r->s.at(-5, -5), br = r->s.at(26, 26);
    r->window =
        QrPreconditionWindow{1, tl.x >> 10, tl.y >> 10, (br.x - tl.x) >> 10, (br.y - tl.y) >> 10};
    EdgeProbe &p = ctx->toolbox.probe;
    p = EdgeProbe{};
    p.halfWidth = m / 5;
    p.span = (m + 1) / 3 > 1 ? (m + 1) / 3 : 1;
    p.ratioDen = 6;
    p.ratioNum = 20;
}

int32_t retry(DecoderContext *ctx, RetryScene *r, int32_t m) {
    return retryQrOnWindow(ctx, &ctx->toolbox.probe, r->finders, &r->version, &r->window, &r->g, m);
}

TEST(QrFinderSearch, UltraSmallRetryOnASharpenedOrUpsampledWindow) {
    for (const double module : {3.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "module " << module);
        auto ctx = makeContext();
        RetryScene r;
        setUpRetry(ctx.get(), &r, module);
        const uint8_t *full = ctx->settings.image.pixels;
        // The road ran again on the window: the finder was fitted there, and
        // the symbol of 2-pixel modules is read on the up-sampled window.
        const int32_t got = retry(ctx.get(), &r, -24);
        if (module < 2.4) {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctx->result.data),
                                  static_cast<size_t>(ctx->result.dataLength)),
                      "FINDER FIT");
        }
        EXPECT_EQ(r.window.flags, module < 2.4 ? 1 + 2 + 4 : 1 + 4);
        EXPECT_EQ(ctx->toolbox.workWidth, module < 2.4 ? 2 * (r.window.width - 2) : r.window.width);
        // The full image is back.
        EXPECT_EQ(ctx->settings.image.pixels, full);
        EXPECT_EQ(ctx->settings.image.width, r.s.image.width);
        EXPECT_EQ(ctx->toolbox.workSave.pixels, nullptr);
    }
}

TEST(QrFinderSearch, UltraSmallRetryIsSkipped) {
    auto ctx = makeContext();
    RetryScene r;
    setUpRetry(ctx.get(), &r, 3);
    const QrPreconditionWindow keep = r.window;
    auto expectSkipped = [&](int32_t m, const char *why) {
        r.window = keep;
        ctx->toolbox.workWidth = 0;
        EXPECT_EQ(retry(ctx.get(), &r, m), m) << why;
        EXPECT_EQ(r.window.flags, keep.flags) << why;
        EXPECT_EQ(ctx->toolbox.workWidth, 0) << why;
    };
    expectSkipped(0, "decoded");
    expectSkipped(KXD_STOP, "stopped");
    ctx->linear.locatorId = 23;
    expectSkipped(-24, "Han Xin");
    ctx->linear.locatorId = 19;
    ctx->toolbox.workImageFlags = 0x81; // a decimated pass
    expectSkipped(-24, "decimated pass");
    ctx->toolbox.workImageFlags = 0;
    // Already on the work image.
    ctx->toolbox.workWidth = r.s.image.width;
    ctx->toolbox.workHeight = r.s.image.height;
    percmd00(ctx.get());
    r.window = keep;
    EXPECT_EQ(retry(ctx.get(), &r, -24), -24);
    EXPECT_EQ(r.window.flags, keep.flags);
    percrd00(ctx.get());
    // No window.
    r.window = keep;
    r.window.flags = 0;
    EXPECT_EQ(retry(ctx.get(), &r, -24), -24);
    EXPECT_EQ(r.window.flags, 0);
}

TEST(QrFinderSearch, UltraSmallRetryNeverReadsPastTheImage) {
    // Windows flush with the image's right and bottom borders: the 3 x 3
    // filters would read a row and a column beyond them. The image buffer
    // holds exactly the image, so a read past it would be caught here.
    for (const double module : {3.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "module " << module);
        auto ctx = makeContext();
        RetryScene r;
        setUpRetry(ctx.get(), &r, module);
        const int32_t W = r.s.image.width, H = r.s.image.height;
        // runs: 0 the filters would read past the image, so nothing runs;
        // 1 the finder is fitted on the window; 2 the filter may run (inside
        // the image) without a finder in the window.
        struct Win {
            int32_t x, y, w, h;
            int runs;
        };
        // Up-sampling reads the pixels from (X - 1, Y - 1) to (X + W - 2,
        // Y + H - 2); sharpening those from (X - 2, Y - 2) to (X + W + 1,
        // Y + H + 1).
        const bool up = module < 2.4;
        const int32_t m = up ? 1 : 2, w0 = up ? W : W - 4, h0 = up ? H : H - 4;
        const Win wins[] = {
            {m, m, w0, h0, 1}, // exactly the margin
            {m, m, w0 + 1, h0, 0},
            {m, m, w0, h0 + 1, 0},
            {m + 3, m + 1, w0 - 3, h0 - 1, 1},
            {m + 3, m + 1, w0 - 2, h0 - 1, 0},
            {m - 1, m, 40, 40, 0},
            {m, m - 1, 40, 40, 0},
            {W - 20, H - 20, 20, 20, up ? 2 : 0},
            {0x7ffffff0, 2, 40, 40, 0},
            {2, 0x7ffffff0, 40, 40, 0},
            {2, 2, -40, 40, 0},
        };
        for (const Win &w : wins) {
            SCOPED_TRACE(testing::Message()
                         << "window " << w.x << "," << w.y << " " << w.w << "x" << w.h);
            r.window = QrPreconditionWindow{1, w.x, w.y, w.w, w.h};
            ctx->toolbox.workWidth = 0;
            const int32_t got = retry(ctx.get(), &r, -24);
            if (w.runs == 0) {
                EXPECT_EQ(got, -24);
                EXPECT_EQ(ctx->toolbox.workWidth, 0); // no filter ran
            }
            if (w.runs != 2) {
                EXPECT_EQ((r.window.flags & 4) != 0, w.runs == 1);
            }
            EXPECT_EQ(ctx->settings.image.pixels, r.s.image.pixels.data());
        }
    }
}

} // namespace

namespace {

// Random images and candidates from the sweep: whatever arrives, the search
// answers with one of its codes and reads nothing outside the image.
TEST(QrFinderSearch, RandomCandidatesAndImages) {
    uint32_t state = 12345;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    FinderScene qr;
    ASSERT_TRUE(makeQrScene(&qr, 3, 20, false));
    GreyImage noise;
    noise.width = 97;
    noise.height = 61;
    noise.pixels.resize(97 * 61);
    auto ctx = makeContext();
    int outcomes[4] = {};
    for (int iteration = 0; iteration < 2000; ++iteration) {
        ctx->qr.finder = QrFinderCandidate{};
        ctx->result.status = 0;
        ctx->toolbox.found.count[0] = 0; // a symbol read earlier is not skipped
        ctx->active.activeSymbologyMask = (next() & 1) ? SYM_QRCODE : (SYM_HANXIN | SYM_MICROQR);
        ctx->active.activeEnhanceOptions = next() & 0x4400;
        const bool onQr = (iteration % 3) == 0;
        if (!onQr) {
            for (uint8_t &px : noise.pixels)
                px = static_cast<uint8_t>((next() & 1) ? 30 + (next() & 15) : 220 - (next() & 15));
        }
        const GreyImage &img = onQr ? qr.image : noise;
        describeImage(ctx.get(), img);
        ctx->linear.locatorId = (next() & 3) == 0 ? 23 : 19;
        ctx->linear.polarity = (next() & 1) ? 1 : -1;
        const uint32_t pick = next() % 8;
        ctx->linear.moduleEstimate = pick == 0   ? static_cast<int32_t>(next())
                                     : pick == 1 ? -static_cast<int32_t>(next() % 100)
                                                 : static_cast<int32_t>(5 + next() % 120);
        ctx->search.qrProbesAgree = static_cast<int32_t>(next() & 1);
        FixPoint cand[3];
        const FixPoint base =
            onQr ? qr.at(0, 3.5)
                 : FixPoint{static_cast<int32_t>(next() % (140 << 10)) - (20 << 10),
                            static_cast<int32_t>(next() % (100 << 10)) - (20 << 10)};
        for (FixPoint &c : cand)
            c = FixPoint{base.x + static_cast<int32_t>(next() % 8192) - 4096,
                         base.y + static_cast<int32_t>(next() % 8192) - 4096};
        if (onQr && (next() & 1)) {
            leftBorderCandidate(qr, cand, 0.5 + (next() % 4) * 0.25);
            ctx->linear.moduleEstimate = static_cast<int32_t>(20 + next() % 30);
        }
        if ((next() & 15) == 0)
            cand[1].x = static_cast<int32_t>(next() << 8);
        const int32_t r = lctqts00(ctx.get(), cand, static_cast<int32_t>(next() % 3),
                                   static_cast<int32_t>(next() % 3));
        EXPECT_TRUE(r == 0 || r == -1 || r == -21 || r == -22 || r == -23 || r == KXD_STOP) << r;
        if (r == -1 || r == 0)
            outcomes[0] += 1;
        else if (r != KXD_STOP)
            outcomes[-r - 20] += 1;
        EXPECT_EQ(ctx->settings.image.pixels, img.pixels.data());
    }
    // Some candidates get as far as a fitted finder.
    EXPECT_GT(outcomes[0], 10);
    EXPECT_GT(outcomes[1], 100);
}

} // namespace
