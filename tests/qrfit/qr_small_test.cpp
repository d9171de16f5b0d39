// Small QR Code symbols (two and two and a half pixels a module) in a
// camera-sized frame, read with the default settings: the sweep's finder
// windows pass the bull's-eye test, whose points lead the QR road to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/search_locators.h"
#include "frame/settings.h"
#include "kxd.h"
#include "linear/search_api.h"
#include "qr_e2e_support.h"
#include "render.h"

using namespace qrfittest;

namespace {

// Which route each QR read came by: right after a bull's-eye test that
// found rings (the run walker's finder route), or another.
struct RouteLog {
    int32_t lastRingClass = -1;
    int walkerReads = 0;
    int otherReads = 0;
};
RouteLog gLog;

int32_t watchRing(DecoderContext *ctx, EdgeProbe *probe, FixPoint *centre, FixPoint points[3],
                  int32_t direction[2], int32_t *size, int32_t x, int32_t y, int32_t dx, int32_t dy,
                  int32_t shifted) {
    gLog.lastRingClass = searchLocatorsDefault.lctavl00(ctx, probe, centre, points, direction, size,
                                                        x, y, dx, dy, shifted);
    return gLog.lastRingClass;
}

int32_t watchQr(DecoderContext *ctx, FixPoint *candidate, int32_t a, int32_t b) {
    const bool fromWalker = gLog.lastRingClass >= 1 && gLog.lastRingClass <= 3;
    gLog.lastRingClass = -1;
    const int32_t r = searchLocatorsDefault.lctqts00(ctx, candidate, a, b);
    if (r == 0)
        ++(fromWalker ? gLog.walkerReads : gLog.otherReads);
    return r;
}

// The point classifier finds nothing: only the other routes are left.
int32_t noClass(DecoderContext *, FixPoint *, int32_t, int32_t, const PointProbe *) {
    return 255;
}

struct Shot {
    int version;
    double module;
    double angle;
};

GreyImage renderShot(const Shot &s, const std::string &text) {
    SymbolPlacement p;
    p.moduleSize = s.module;
    p.angleDeg = s.angle;
    p.quietZone = 4;
    RenderOptions o;
    o.width = 320;
    o.height = 240;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(s.version)};
    return render_zint("QRCODE", text, p, o, nullptr, &err, zo);
}

std::vector<Shot> shots() {
    std::vector<Shot> out;
    for (int version = 1; version <= 3; ++version)
        for (double module : {2.0, 2.5})
            for (double angle : {0.0, 30.0, 45.0})
                out.push_back({version, module, angle});
    return out;
}

// Every shot reads with the default settings; the walker's finder route
// delivers a share of them (8 of 18 when measured: the rotated symbols at
// two pixels a module, which the point classifier cannot take, among them).
TEST(QrSmall, DefaultSettingsReadEveryShot) {
    SearchLocators table = searchLocatorsDefault;
    table.lctavl00 = watchRing;
    table.lctqts00 = watchQr;
    int walker = 0;
    for (const Shot &s : shots()) {
        SCOPED_TRACE(testing::Message()
                     << "version " << s.version << " module " << s.module << " angle " << s.angle);
        const std::string text = "small v" + std::to_string(s.version);
        const GreyImage img = renderShot(s, text);
        ASSERT_GT(img.width, 0);
        gLog = RouteLog{};
        search_setLocatorsForTests(&table);
        const DecodeRun run = decodeImage(img, {}, true);
        search_setLocatorsForTests(nullptr);
        ASSERT_EQ(run.results.size(), 1u);
        EXPECT_EQ(run.results[0].text, text);
        EXPECT_EQ(run.results[0].symbology, uint32_t{SYM_QRCODE});
        walker += gLog.walkerReads;
    }
    EXPECT_GE(walker, 7);
}

// With the point classifier's route closed, the finder route alone reads
// most shots (11 of 18 when measured; the rest come through the bar-pair
// route or, sharp and upright at two pixels, not at all: the bull's-eye
// test wants a scan line within a pixel of the finder's middle).
TEST(QrSmall, FinderRouteAlone) {
    SearchLocators table = searchLocatorsDefault;
    table.lctavl00 = watchRing;
    table.lctqts00 = watchQr;
    table.cd1vld00 = noClass;
    int walker = 0, misreads = 0;
    for (const Shot &s : shots()) {
        const std::string text = "small v" + std::to_string(s.version);
        const GreyImage img = renderShot(s, text);
        ASSERT_GT(img.width, 0);
        gLog = RouteLog{};
        search_setLocatorsForTests(&table);
        const DecodeRun run = decodeImage(img, {}, true);
        search_setLocatorsForTests(nullptr);
        for (const DecodedSymbol &r : run.results)
            misreads += r.text == text ? 0 : 1;
        walker += gLog.walkerReads;
    }
    EXPECT_EQ(misreads, 0);
    EXPECT_GE(walker, 10);
}

} // namespace
