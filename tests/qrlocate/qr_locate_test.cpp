// The QR road from one finder: the triple check, the roles and side labels
// of the three finders, the search for the other finders along the axes
// (with neighbours synthesised from timing patterns) and the locator itself
// on rendered symbols.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/geometry.h"
#include "qr/qr_locate.h"
#include "../qrsample/qrsample_support.h"
#include "qrlocate_scene.h"
#include "support/image_description.h"

using namespace qrsampletest;
using namespace qrlocatetest;

namespace {

// ---------------------------------------------------------------------------
// lctr2vfi

QrFinderRecord centredAt(double x, double y) {
    QrFinderRecord r{};
    r.centre = FixPoint{static_cast<int32_t>(x * 1024), static_cast<int32_t>(y * 1024)};
    return r;
}

TEST(QrTripleCheck, LegRatioLimit) {
    struct Case {
        double leg1, leg2;
        int32_t want;
    };
    const Case cases[] = {
        {100, 280, -1},                 // 365/1024
        {100, 279, 0},                  // 367/1024
        {279, 100, 0},                  // either leg may be the shorter
        {280, 100, -1}, {0.5, 0.5, -1}, // a longer leg under one pixel
        {200, 200, 0},
    };
    for (const Case &c : cases) {
        QrFinderRecord f[4] = {
            centredAt(50, 50), centredAt(50 + c.leg1, 50), centredAt(50, 50 + c.leg2), {}};
        const QrFinderTriple t{0, 1, 2, 0};
        EXPECT_EQ(lctr2vfi(f, &t), c.want) << c.leg1 << " / " << c.leg2;
    }
}

TEST(QrTripleCheck, TimingCountsOfSynthesisedNeighbours) {
    struct Case {
        int32_t synth1, count1, synth2, count2;
        int32_t corner; // which record is F0
        int32_t want;
    };
    const Case cases[] = {
        {1, 21, 0, 23, 0, 0},                        // differ by 2
        {1, 21, 0, 24, 0, -2},                       // by 3, one synthesised
        {0, 21, 1, 17, 0, -2}, {0, 21, 0, 41, 0, 0}, // none synthesised: no comparison
        {1, 21, 1, 25, 1, 0}, // record 0 is not the corner: 1 and 2 are still compared
    };
    for (const Case &c : cases) {
        QrFinderRecord f[4] = {centredAt(50, 50), centredAt(250, 50), centredAt(50, 250), {}};
        f[1].synthesised = c.synth1;
        f[1].timingModules = c.count1;
        f[2].synthesised = c.synth2;
        f[2].timingModules = c.count2;
        QrFinderTriple t{0, 1, 2, 0};
        if (c.corner == 1) {
            // Record 1 at the corner: records 0 and 2 are compared, 1 set aside.
            f[1].centre = f[0].centre;
            f[0].centre = centredAt(250, 50).centre;
            t = QrFinderTriple{1, 0, 2, 0};
            f[0].synthesised = 1;
            f[0].timingModules = 21;
            f[2].timingModules = 21;
        }
        EXPECT_EQ(lctr2vfi(f, &t), c.want) << c.count1 << " " << c.count2;
    }
    // A triple without record 0 is not compared.
    QrFinderRecord f[4] = {{}, centredAt(50, 50), centredAt(250, 50), centredAt(50, 250)};
    f[2].synthesised = 1;
    f[2].timingModules = 7;
    f[3].timingModules = 31;
    const QrFinderTriple t{1, 2, 3, 0};
    EXPECT_EQ(lctr2vfi(f, &t), 0);
}

// ---------------------------------------------------------------------------
// Roles and labels

// Checks that, on the image, each record's side a+1 faces along F0->F1, a+3
// against it, a+2 along F0->F2 and a against it.
void expectCanonical(const QrFinderRecord f[4], const QrFinderTriple &t, const std::string &what) {
    const FixPoint c0 = f[t.f0].centre, c1 = f[t.f1].centre, c2 = f[t.f2].centre;
    const double ux = c1.x - c0.x, uy = c1.y - c0.y, vx = c2.x - c0.x, vy = c2.y - c0.y;
    // F1 -> F2 turns clockwise on the image (y down).
    EXPECT_GT(ux * vy - uy * vx, 0) << what;
    for (int32_t k : {t.f0, t.f1, t.f2}) {
        const QrFinderRecord &r = f[k];
        const double dirs[4][2] = {{-vx, -vy}, {ux, uy}, {vx, vy}, {-ux, -uy}};
        for (int s = 0; s < 4; ++s) {
            const FixPoint p = r.side[(t.slot + s) & 3];
            const double px = p.x - r.centre.x, py = p.y - r.centre.y;
            const double cosine = (px * dirs[s][0] + py * dirs[s][1]) /
                                  (std::hypot(px, py) * std::hypot(dirs[s][0], dirs[s][1]));
            EXPECT_GT(cosine, 0.9) << what << " record " << k << " side " << s;
        }
    }
}

// Scrambles the side labels of a record: turned by `turn`, reversed when asked.
void scramble(QrFinderRecord *r, int turn, bool reverse) {
    FixPoint old[4];
    for (int k = 0; k < 4; ++k)
        old[k] = r->side[k];
    for (int k = 0; k < 4; ++k)
        r->side[k] = old[((reverse ? -k : k) + turn + 8) & 3];
}

TEST(QrFinderRoles, LabelsFollowTheCanonicalViewForEveryRotationAndMirror) {
    for (bool mirror : {false, true}) {
        for (double angle : {0.0, 90.0, 180.0, 270.0, 30.0, 135.0}) {
            Scene s;
            s.place.moduleSize = 4;
            s.place.angleDeg = angle;
            s.place.mirror = mirror;
            ASSERT_TRUE(renderScene(&s, "QRCODE", "roles", {"--vers=3"}));
            const int n = s.n;
            const QrFinderRecord tl = truthRecord(s, 0, 0), tr = truthRecord(s, n - 7, 0),
                                 bl = truthRecord(s, 0, n - 7);
            for (int slot = 0; slot < 4; ++slot) {
                for (bool swapRoles : {false, true}) {
                    // Records in the order the searches might find them, the
                    // labels as scrambled as independent fits can leave them.
                    QrFinderRecord f[4] = {tr, tl, bl, {}};
                    scramble(&f[0], slot, false);
                    scramble(&f[1], slot + 1, swapRoles);
                    scramble(&f[2], 3 - slot, !swapRoles);
                    QrFinderTriple t{1, swapRoles ? 2 : 0, swapRoles ? 0 : 2, slot};
                    qrArrangeFinders(f, &t);
                    const std::string what = "angle " + std::to_string(angle) +
                                             (mirror ? " mirrored" : "") + " slot " +
                                             std::to_string(slot);
                    EXPECT_EQ(t.f0, 1) << what;
                    // The symbol's top-right finder is F1 unless the symbol is
                    // mirrored: then the image shows it where F2 belongs.
                    EXPECT_EQ(t.f1, mirror ? 2 : 0) << what;
                    EXPECT_EQ(t.f2, mirror ? 0 : 2) << what;
                    EXPECT_EQ(t.slot, slot) << what;
                    expectCanonical(f, t, what);
                }
            }
        }
    }
}

TEST(QrFinderRoles, OrderFinderCornersTurnsAndFlipsLabels) {
    // A square finder at (100, 100), the reference straight below.
    const FixPoint top{100 << 10, 70 << 10}, right{130 << 10, 100 << 10},
        bottom{100 << 10, 130 << 10}, left{70 << 10, 100 << 10};
    const FixPoint ref{100 << 10, 400 << 10};
    const FixPoint orders[][4] = {
        {top, right, bottom, left}, {right, bottom, left, top}, {bottom, left, top, right},
        {left, top, right, bottom}, {top, left, bottom, right}, {left, bottom, right, top},
    };
    for (int slot = 0; slot < 4; ++slot) {
        for (const auto &o : orders) {
            QrFinderRecord r{};
            r.centre = FixPoint{100 << 10, 100 << 10};
            for (int k = 0; k < 4; ++k)
                r.side[(slot + k) & 3] = o[k];
            orderFinderCorners(&r, ref, slot);
            EXPECT_EQ(r.side[slot].y, top.y);
            EXPECT_EQ(r.side[(slot + 1) & 3].x, right.x);
            EXPECT_EQ(r.side[(slot + 2) & 3].y, bottom.y);
            EXPECT_EQ(r.side[(slot + 3) & 3].x, left.x);
        }
    }
}

// ---------------------------------------------------------------------------
// Searches on rendered symbols

TEST(QrFinderSearch, HiddenNeighbourIsSynthesisedFromTheTimingPattern) {
    for (int version : {1, 2, 5}) {
        auto ctx = makeContext();
        Scene s;
        s.place.moduleSize = 5;
        s.place.quietZone = 6;
        ASSERT_TRUE(renderScene(&s, "QRCODE", "timing", {"--vers=" + std::to_string(version)}));
        const int n = s.n;
        // The top-right finder and its separator are gone; the timing
        // pattern between the finders stays.
        hide(&s, n - 8, -1, n + 1, 7.2);
        describeImage(ctx.get(), s.image);
        EdgeProbe probe;
        setCandidate(ctx.get(), &probe, s.place.moduleSize);
        ctx->toolbox.slots[0].count = -1;
        const QrFinderRecord src = truthRecord(s, 0, 0);
        QrFinderRecord dest{};
        // Side 0 runs along the rows (+x here): towards the hidden finder.
        const int32_t d = searchFinderAlongAxis(ctx.get(), &probe, &dest, &src, &src, 1, 0, 0);
        const FixPoint truth = at(s, n - 3.5, 3.5);
        EXPECT_EQ(dest.synthesised, 1) << version;
        EXPECT_EQ(dest.timingModules, n - 14) << version;
        EXPECT_EQ(dest.timingModules % 2, 1);
        EXPECT_LT(distPx(dest.centre, truth), 2.0) << version;
        // The distance runs from the ring point to the far edge of the finder.
        EXPECT_NEAR(d, (n - 3.5) * s.place.moduleSize, 2.5) << version;
        // The probe is handed back as it came.
        EXPECT_EQ(probe.ratioDen, 4);
        EXPECT_EQ(probe.halfWidth, 1);
    }
}

TEST(QrFinderSearch, NothingAlongAnEmptyAxis) {
    auto ctx = makeContext();
    Scene s;
    s.place.moduleSize = 5;
    s.place.quietZone = 12;
    ASSERT_TRUE(renderScene(&s, "QRCODE", "empty", {"--vers=2"}));
    describeImage(ctx.get(), s.image);
    EdgeProbe probe;
    setCandidate(ctx.get(), &probe, s.place.moduleSize);
    const QrFinderRecord src = truthRecord(s, 0, 0);
    QrFinderRecord dest{};
    // Backwards along the rows and up the columns: only the quiet zone.
    EXPECT_EQ(searchFinderAlongAxis(ctx.get(), &probe, &dest, &src, &src, 1, 1, 0), 0);
    EXPECT_EQ(searchFinderAlongAxis(ctx.get(), &probe, &dest, &src, &src, 1, 2, 0), 0);
    EXPECT_EQ(searchFinderAlongAxis(ctx.get(), &probe, &dest, &src, &src, 1, 7, 0), 0);
    EXPECT_EQ(dest.synthesised, 0);
}

// A lone finder pattern with a wide quiet zone.
bool renderLoneFinder(Scene *s) {
    s->modules.cols = s->modules.rows = 7;
    s->modules.cells.assign(49, 0);
    s->modules.rowHeights.assign(7, 1.0);
    for (int v = 0; v < 7; ++v)
        for (int u = 0; u < 7; ++u) {
            const bool ring = u == 0 || v == 0 || u == 6 || v == 6;
            const bool block = u >= 2 && u <= 4 && v >= 2 && v <= 4;
            s->modules.cells[static_cast<size_t>(v) * 7 + u] = ring || block ? 1 : 0;
        }
    s->place.modules = &s->modules;
    std::string err;
    s->image = render_symbol(s->place, s->opts, nullptr, &err);
    s->n = 7;
    return s->image.width > 0;
}

TEST(QrLocate, LoneFinderGivesNoSecondFinder) {
    auto ctx = makeContext();
    Scene s;
    s.place.moduleSize = 5;
    s.place.quietZone = 30;
    ASSERT_TRUE(renderLoneFinder(&s));
    describeImage(ctx.get(), s.image);
    EdgeProbe probe;
    setCandidate(ctx.get(), &probe, s.place.moduleSize);
    QrFinderRecord f[4] = {truthRecord(s, 0, 0), {}, {}, {}};
    int32_t version = 77;
    QrPreconditionWindow w{};
    EXPECT_EQ(locateQrFromFinder(ctx.get(), &probe, f, &version, &w), -24);
    EXPECT_EQ(version, -1);
    EXPECT_EQ(w.flags, 0);
}

int gStatusCalls = 0;
void countStatus(int) {
    ++gStatusCalls;
}

// A version-2 symbol whose data area is painted over: finders and timing
// patterns stay.
struct DamagedScene {
    Scene s;
    DamagedScene() {
        s.place.moduleSize = 5;
        s.place.quietZone = 6;
        EXPECT_TRUE(renderScene(&s, "QRCODE", "damaged", {"--vers=2"}));
        const int n = s.n;
        hide(&s, 9, 9, n - 1, n - 1);
    }
};

TEST(QrLocate, OnlyMicroQrEnabledEndsAfterTheSearches) {
    auto ctx = makeContext();
    ctx->active.activeSymbologyMask = SYM_MICROQR;
    DamagedScene d;
    describeImage(ctx.get(), d.s.image);
    EdgeProbe probe;
    setCandidate(ctx.get(), &probe, d.s.place.moduleSize);
    QrFinderRecord f[4] = {truthRecord(d.s, 0, 0), {}, {}, {}};
    int32_t version = 0;
    QrPreconditionWindow w{};
    EXPECT_EQ(locateQrFromFinder(ctx.get(), &probe, f, &version, &w), -26);
    EXPECT_EQ(version, -1);
    // The Micro QR attempt hands the probe settings back.
    EXPECT_EQ(probe.ratioDen, 4);
}

TEST(QrLocate, UndecodedSymbolSetsUpTheFailureReport) {
    for (bool quick : {false, true}) {
        auto ctx = makeContext();
        DamagedScene d;
        describeImage(ctx.get(), d.s.image);
        ctx->settings.callbacks.status = countStatus;
        ctx->result.status = StatusFoundQRCode;
        if (quick)
            ctx->active.activeSearchOptions = SEARCH_QUICK_MODE;
        EdgeProbe probe;
        setCandidate(ctx.get(), &probe, d.s.place.moduleSize);
        QrFinderRecord f[4] = {truthRecord(d.s, 0, 0), {}, {}, {}};
        int32_t version = 0;
        QrPreconditionWindow w{};
        const int32_t r = locateQrFromFinder(ctx.get(), &probe, f, &version, &w);
        EXPECT_NE(r, 0);
        EXPECT_NE(r, 999);
        if (quick) {
            EXPECT_EQ(ctx->result.status, StatusFoundQRCode);
            continue;
        }
        EXPECT_EQ(ctx->result.status, StatusFailureDecodeQR);
        const int n = d.s.n;
        const double uv[4][2] = {{3.5, 3.5}, {n - 3.5, 3.5}, {n - 3.5, n - 3.5}, {3.5, n - 3.5}};
        for (int k = 0; k < 4; ++k) {
            const FixPoint truth = at(d.s, uv[k][0], uv[k][1]);
            EXPECT_NEAR(ctx->result.corners[k][0], truth.x / 1024.0, 1.6) << k;
            EXPECT_NEAR(ctx->result.corners[k][1], truth.y / 1024.0, 1.6) << k;
        }
        // The retry window: the finder centres grown by 40 pixels, even sizes.
        EXPECT_EQ(w.flags & 1, 1);
        EXPECT_EQ(w.width % 2, 0);
        EXPECT_EQ(w.height % 2, 0);
        EXPECT_GE(w.left, 2);
        EXPECT_GE(w.top, 2);
        EXPECT_LE(w.left + w.width, d.s.image.width);
        EXPECT_LE(w.top + w.height, d.s.image.height);
        EXPECT_EQ(version, 2);
        // The image is the caller's again and the module width as it was.
        EXPECT_EQ(ctx->settings.image.pixels, d.s.image.pixels.data());
        EXPECT_EQ(ctx->qr.finder.moduleWidth, 50);
    }
}

} // namespace
