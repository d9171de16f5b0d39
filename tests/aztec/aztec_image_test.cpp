// Aztec symbols rendered from zint and decoded through KXD_Decode: every
// compact and full-range size up to 16 layers at several angles, the data
// kinds, the options (mirror, polarity, perpendicularity, the up-sampled
// retry), a symbol damaged beyond correction and the bull's-eye of other
// symbologies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <cmath>
#include <cstdio>
#include <random>

#include "aztec/aztec_decode.h"
#include "aztec/locator_api.h"
#include "aztec_support.h"
#include "frame/context.h"
#include "support/decoder_harness.h"
#include "frame/search_locators.h"
#include "frame/settings.h"
#include "kxd.h"
#include "support/zint_symbol.h"

namespace {

// Reads of each Aztec entry that ended in a delivered result.
int gLineReads = 0, gRegionReads = 0;
bool gLineOff = false, gRegionOff = false;

int32_t countingLine(DecoderContext *ctx, EdgeProbe *probe, int32_t *found, int32_t cx, int32_t cy,
                     int32_t bx, int32_t by, int32_t ma, int32_t mb, int32_t inv) {
    if (gLineOff)
        return -1;
    const int32_t r = lctavf00(ctx, probe, found, cx, cy, bx, by, ma, mb, inv);
    gLineReads += r == 0;
    return r;
}

int32_t countingRegion(DecoderContext *ctx, EdgeProbe *probe, FixPoint points[3], int32_t dx,
                       int32_t dy, int32_t size) {
    if (gRegionOff)
        return -1;
    const int32_t r = lctarf00(ctx, probe, points, dx, dy, size);
    gRegionReads += r == 0;
    return r;
}

// The decoder's search uses the counting entries while it lives.
struct CountingEntries {
    SearchLocators table = searchLocatorsDefault;
    CountingEntries() {
        table.lctavf00 = countingLine;
        table.lctarf00 = countingRegion;
        gLineReads = gRegionReads = 0;
        gLineOff = gRegionOff = false;
        search_setLocatorsForTests(&table);
    }
    ~CountingEntries() {
        search_setLocatorsForTests(nullptr);
        gLineOff = gRegionOff = false;
    }
};

std::string dataFor(int vers) {
    // Enough data that zint keeps the requested size.
    static const char *kText[] = {"AZ1", "Aztec 2", "Aztec three layers",
                                  "Aztec compact with four layers 0123456789"};
    if (vers <= 4)
        return kText[vers - 1];
    // The most of a repeated text that zint fits into the size.
    const std::string base = "Full range " + std::to_string(vers - 4) + " layers ";
    std::string s = base;
    while (s.size() < static_cast<size_t>(vers * vers))
        s += "0123456789abcdef";
    const std::string arg = "--vers=" + std::to_string(vers);
    size_t lo = base.size() / 2, hi = s.size();
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (zintSymbol("AZTEC", s.substr(0, mid), {arg}, 1).cols > 0)
            lo = mid;
        else
            hi = mid - 1;
    }
    return s.substr(0, lo);
}

// Compact 1-4 and full-range 1-16 layers at 3 px/module, rotated 0, 30, 45
// and 200 degrees with noise: exact text, the identifiers, corners on the
// corner modules with corner 0 the symbol's top-left, status 4 reported;
// both entries deliver results.
TEST(AztecImage, EverySizeAtFourAngles) {
    CountingEntries entries;
    AztecDecoder dec;
    for (int vers = 1; vers <= 20; ++vers) {
        const std::string data = dataFor(vers);
        for (double angle : {0.0, 30.0, 45.0, 200.0}) {
            SCOPED_TRACE(testing::Message() << "vers " << vers << ", " << angle << " degrees");
            SymbolPlacement p;
            p.moduleSize = 3;
            p.angleDeg = angle;
            p.quietZone = 4;
            RenderOptions o;
            o.noiseSigma = 6;
            o.blurSigma = 0.5;
            o.seed = static_cast<uint32_t>(vers * 7 + angle);
            RenderedSymbol truth;
            int modules = 0;
            const GreyImage img =
                renderAztec(data, {"--vers=" + std::to_string(vers)}, p, o, &truth, &modules);
            ASSERT_GT(img.width, 0);
            dec.decode(img);
            ASSERT_EQ(dec.reads.size(), 1u);
            const AztecRead &r = dec.reads[0];
            EXPECT_EQ(r.text, data);
            EXPECT_EQ(r.symbology, SYM_AZTEC);
            EXPECT_EQ(r.aimSymbology, 'z');
            EXPECT_EQ(r.aimModifier, '0');
            EXPECT_LE(cornerModuleError(r.corners, truth, modules), 1.0);
            EXPECT_TRUE(std::any_of(dec.statuses.begin(), dec.statuses.end(),
                                    [](const AztecStatus &s) { return s.status == 4; }));
        }
    }
    EXPECT_GT(gLineReads, 0);
    EXPECT_GT(gRegionReads, 0);
}

// Each entry alone reads compact and full-range symbols.
TEST(AztecImage, EachEntryReadsAlone) {
    CountingEntries entries;
    AztecDecoder dec;
    for (int off = 0; off < 2; ++off) {
        gLineOff = off == 0;
        gRegionOff = off == 1;
        for (int vers : {2, 7}) {
            SCOPED_TRACE(testing::Message() << "vers " << vers << (off ? ", line" : ", region"));
            SymbolPlacement p;
            p.moduleSize = 4;
            p.angleDeg = 20;
            const GreyImage img =
                renderAztec(dataFor(vers), {"--vers=" + std::to_string(vers)}, p, RenderOptions{});
            dec.decode(img);
            ASSERT_EQ(dec.reads.size(), 1u);
            EXPECT_EQ(dec.reads[0].text, dataFor(vers));
        }
    }
}

struct DataCase {
    const char *name;
    std::string data;
    std::vector<std::string> args;
    std::string text;
    int modifier;
    int saPosition = 1, saCount = 1; // properties 428 and 429
};

// Data kinds: GS1, ECI with designators, binary bytes, the character modes
// and both binary-shift lengths, every security level, structured append.
TEST(AztecImage, DataKinds) {
    const std::string binary("\x00\x5c\x41\xff\x80", 5);
    std::string longBinary;
    for (int k = 0; k < 40; ++k)
        longBinary += static_cast<char>(0x80 + k);
    const std::vector<DataCase> cases = {
        {"GS1",
         "[01]03453120000011[10]ABC12[21]X1",
         {"--gs1"},
         "010345312000001110ABC12\x1d"
         "21X1",
         '1'},
        {"ECI 26",
         "\xc3\xa9t\xc3\xa9 \\ done",
         {"--eci=26"},
         "\\000026\xc3\xa9t\xc3\xa9 \\\\ done",
         '3'},
        {"binary", "\\x00\\\\A\\xFF\\x80", {"--binary", "--esc"}, binary, '0'},
        {"long binary shift", longBinary, {"--binary"}, longBinary, '0'},
        {"modes",
         "Mixed: lower, UPPER; digits 0123456789. @#\r\n{x}",
         {},
         "Mixed: lower, UPPER; digits 0123456789. @#\r\n{x}",
         '0'},
        {"structured append", "part", {"--structapp=3,5"}, "CEpart", '6', 3, 5},
        {"structured append of 16", "p", {"--structapp=2,16"}, "BPp", '6', 2, 16},
    };
    AztecDecoder dec({{decoderParam_prefixAimId, 1}});
    for (const DataCase &c : cases) {
        SCOPED_TRACE(c.name);
        SymbolPlacement p;
        p.moduleSize = 3;
        p.angleDeg = 10;
        dec.decode(renderAztec(c.data, c.args, p, RenderOptions{}));
        ASSERT_EQ(dec.reads.size(), 1u);
        EXPECT_EQ(dec.reads[0].text, c.text);
        EXPECT_EQ(dec.reads[0].aimModifier, c.modifier);
        EXPECT_EQ(dec.reads[0].saPosition, c.saPosition);
        EXPECT_EQ(dec.reads[0].saCount, c.saCount);
    }
    for (int secure = 1; secure <= 4; ++secure) {
        SCOPED_TRACE(testing::Message() << "secure " << secure);
        SymbolPlacement p;
        p.moduleSize = 3;
        dec.decode(renderAztec("Security level", {"--secure=" + std::to_string(secure)}, p,
                               RenderOptions{}));
        ASSERT_EQ(dec.reads.size(), 1u);
        EXPECT_EQ(dec.reads[0].text, "Security level");
    }
}

// Mirrored symbols read only with property 219 and are flagged (bit 0);
// light-on-dark ones only when property 211 is 0 (bit 1).
TEST(AztecImage, MirrorAndPolarityOptions) {
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "light on dark");
        SymbolPlacement p;
        p.moduleSize = 3;
        p.angleDeg = 30;
        p.mirror = mirror;
        p.lightOnDark = !mirror;
        for (int vers : {3, 6}) {
            const GreyImage img =
                renderAztec(dataFor(vers), {"--vers=" + std::to_string(vers)}, p, RenderOptions{});
            {
                AztecDecoder plain;
                plain.decode(img);
                EXPECT_TRUE(plain.reads.empty());
            }
            AztecDecoder with({mirror ? std::make_pair(int(decoderParam_AZTCmirror), 1)
                                      : std::make_pair(int(decoderParam_AZTCpolarity), 0)});
            with.decode(img);
            ASSERT_EQ(with.reads.size(), 1u);
            EXPECT_EQ(with.reads[0].text, dataFor(vers));
            EXPECT_EQ(with.reads[0].flags, mirror ? 1 : 2);
        }
    }
}

// A render sheared by 8 degrees reads, and is refused with property 373.
// The check belongs to the region entry's axis search (the scan-line entry
// builds its axes square), so the region entry reads alone.
TEST(AztecImage, PerpendicularityCheckRefusesShear) {
    CountingEntries entries;
    gLineOff = true;
    SymbolPlacement p;
    p.moduleSize = 4;
    const double t = 0.1405; // tan 8 degrees
    p.perspective = {1, t, 0, 0, 1, 0, 0, 0, 1};
    const GreyImage img = renderAztec(dataFor(6), {"--vers=6"}, p, RenderOptions{});
    {
        AztecDecoder plain;
        plain.decode(img);
        ASSERT_EQ(plain.reads.size(), 1u);
        EXPECT_EQ(plain.reads[0].text, dataFor(6));
    }
    AztecDecoder strict({{decoderParam_aztecOption, 1}});
    strict.decode(img);
    EXPECT_TRUE(strict.reads.empty());
}

// A small, blurred compact symbol reads with the up-sampled retry (678),
// not without it, and the caller's image is left as it was.
TEST(AztecImage, UpsampledRetryReadsSmallBlurredSymbols) {
    int with = 0, without = 0;
    for (int k = 0; k < 4; ++k) {
        SymbolPlacement p;
        p.moduleSize = 2.0 + 0.1 * k;
        p.angleDeg = 15 * k;
        RenderOptions o;
        o.blurSigma = 1.1;
        o.noiseSigma = 8;
        o.seed = static_cast<uint32_t>(k + 1);
        const GreyImage img = renderAztec(dataFor(3), {"--vers=3"}, p, o);
        const std::vector<uint8_t> before = img.pixels;
        {
            AztecDecoder plain;
            plain.decode(img);
            without += !plain.reads.empty();
        }
        AztecDecoder retry({{decoderParam_AZTCultraSmall, 1}});
        retry.decode(img);
        EXPECT_EQ(img.pixels, before);
        for (const AztecRead &r : retry.reads)
            EXPECT_EQ(r.text, dataFor(3));
        with += !retry.reads.empty();
    }
    std::printf("Aztec up-sampled retry: %d of 4 read, %d without it\n", with, without);
    EXPECT_GT(with, without);
    // The retry follows a fitted square whose decode failed. Four of four
    // read with it, three without (at 1.8 to 2.1 px a module under a blur of
    // 0.9 px, where this table once stood, the plain decode now reads all
    // four).
    EXPECT_GE(with, 3);
}

// Data layers covered beyond correction (bull's-eye and mode message
// intact): one status 61 per decode with the frame's corners, no result.
TEST(AztecImage, DestroyedDataReportsFailureOnce) {
    SymbolPlacement p;
    p.moduleSize = 4;
    RenderOptions o;
    RenderedSymbol truth;
    int modules = 0;
    renderAztec(dataFor(8), {"--vers=8"}, p, o, &truth, &modules);
    // Cover the outer layers on three sides.
    const Point2 *c = truth.corners.data();
    auto at = [&](double u, double v) {
        return Point2{c[0].x + (c[1].x - c[0].x) * u + (c[3].x - c[0].x) * v,
                      c[0].y + (c[1].y - c[0].y) * u + (c[3].y - c[0].y) * v};
    };
    o.occlusions.push_back(Occlusion{{at(0, 0), at(1, 0), at(1, 0.25), at(0, 0.25)}, 200});
    o.occlusions.push_back(Occlusion{{at(0, 0.75), at(1, 0.75), at(1, 1), at(0, 1)}, 40});
    o.occlusions.push_back(Occlusion{{at(0, 0), at(0.25, 0), at(0.25, 1), at(0, 1)}, 200});
    const GreyImage img = renderAztec(dataFor(8), {"--vers=8"}, p, o);
    AztecDecoder dec;
    dec.decode(img);
    EXPECT_TRUE(dec.reads.empty());
    int failures = 0;
    for (const AztecStatus &s : dec.statuses) {
        if (s.status != 61)
            continue;
        ++failures;
        // The frame: the bull's-eye square around the centre.
        const double cx = (truth.corners[0].x + truth.corners[2].x) / 2 - 0.5;
        const double cy = (truth.corners[0].y + truth.corners[2].y) / 2 - 0.5;
        for (const auto &k : s.corners)
            EXPECT_LT(std::hypot(k[0] - cx, k[1] - cy), 6 * p.moduleSize);
    }
    EXPECT_EQ(failures, 1);
}

// An Aztec attempt whose correction fails, then a search pass that reads a
// Code 128: the Code 128 is delivered with its own quality, not the failed
// attempt's -1 (which a minimum quality of 0 would refuse).
TEST(AztecImage, FailedCorrectionLeavesNoQualityBehind) {
    SymbolPlacement p;
    p.modules = &zintSymbol("CODE128", "QUALITY 0123456789", {});
    p.moduleSize = 2;
    const GreyImage img = render_symbol(p, RenderOptions{});
    const SymbolModules &aztec = zintSymbol("AZTEC", dataFor(2), {"--vers=2"}, 1);
    for (const bool failFirst : {false, true}) {
        SCOPED_TRACE(failFirst ? "after a failed Aztec attempt" : "alone");
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NE(ctx, nullptr);
        if (failFirst) {
            // Every other data module flipped: far beyond correction.
            ModuleMatrix &mm = ctx->matrix.moduleMatrix;
            mm.rows = mm.columns = aztec.cols;
            for (int r = 0; r < aztec.cols; ++r)
                for (int c = 0; c < aztec.cols; ++c)
                    mm.modules[r * aztec.cols + c] = (aztec.dark(c, r) ? 1 : 0) ^ ((r + c) & 1);
            AztecResultFlags flags{};
            ASSERT_LT(dcdagd00(ctx, &flags, 2, 10), 0);
        }
        ASSERT_EQ(searchLocators().dtcsmo00(ctx, 1), 0);
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, "QUALITY 0123456789");
        EXPECT_EQ(dec.results[0].quality, 100);
    }
}

// The read-rate table: sizes from compact 2 to full-range 16 layers, 2 to
// 6 px/module, any angle, tilt up to 30 degrees, blur 0.5-1.2 px, noise
// 5-15: a floor under the measured rate, and never a wrong text.
TEST(AztecImage, ReadRateTableAndNoMisread) {
    std::mt19937 rng(4343);
    auto uniform = [&](double a, double b) {
        return a + (b - a) * static_cast<double>(rng() % 10001) / 10000.0;
    };
    const int kVers[] = {2, 4, 6, 9, 12, 16, 20};
    AztecDecoder dec;
    int reads = 0, shots = 0;
    for (int k = 0; k < 42; ++k) {
        const int vers = kVers[k % 7];
        const std::string data = dataFor(vers);
        SymbolPlacement p;
        p.moduleSize = 2 + (k % 5);
        p.angleDeg = uniform(0, 360);
        p.perspective = toolkit_tilt_homography(uniform(-30, 30) * (k % 3 == 0),
                                                uniform(-20, 20) * (k % 3 == 1), 1000);
        RenderOptions o;
        o.blurSigma = uniform(0.5, 1.2);
        o.noiseSigma = uniform(5, 15);
        o.seed = static_cast<uint32_t>(k + 1);
        SCOPED_TRACE(testing::Message() << "shot " << k << ": vers " << vers << ", " << p.moduleSize
                                        << " px, " << p.angleDeg << " degrees");
        dec.decode(renderAztec(data, {"--vers=" + std::to_string(vers)}, p, o));
        ++shots;
        EXPECT_LE(dec.reads.size(), 1u);
        for (const AztecRead &r : dec.reads) {
            EXPECT_EQ(r.text, data);
            reads += r.text == data;
        }
    }
    std::printf("Aztec read rate: %d of %d\n", reads, shots);
    // Measured 39 of 42.
    EXPECT_GE(reads, 38);
}

// Circular rings (a MaxiCode bull's-eye, with a light or a dark centre)
// leave the region entry with -1, -2 or -3, so that the MaxiCode locator
// gets the candidate.
TEST(AztecImage, CircularRingsAreNotAnAztecBullseye) {
    for (int darkCentre = 0; darkCentre < 2; ++darkCentre) {
        GreyImage img;
        img.width = img.height = 160;
        img.pixels.assign(160 * 160, 220);
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x) {
                const double r = std::hypot(x - 80.0, y - 80.0) / 4.0; // rings of 4 px
                const int ring = static_cast<int>(r + 0.5 * darkCentre);
                if (ring < 7 && (ring % 2 == 1 - darkCentre || (darkCentre && ring == 0)))
                    img.pixels[static_cast<size_t>(y * 160 + x)] = 30;
            }
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NE(ctx, nullptr);
        ctx->aztec.moduleEstimate[2] = 4;
        FixPoint points[3] = {
            {80 * 1024, 80 * 1024}, {76 * 1024, 80 * 1024}, {84 * 1024, 80 * 1024}};
        EdgeProbe probe{};
        const int32_t r = lctarf00(ctx, &probe, points, 1024, 0, 120);
        EXPECT_TRUE(r == -1 || r == -2 || r == -3) << r;
        EXPECT_TRUE(dec.results.empty());
    }
}

// Aztec Runes (a bull's-eye without data layers) give no result.
TEST(AztecImage, RunesGiveNothing) {
    SymbolPlacement p;
    p.moduleSize = 4;
    const SymbolModules &rune = zintSymbol("AZRUNE", "25", {}, 1);
    p.modules = &rune;
    AztecDecoder dec;
    dec.decode(render_symbol(p, RenderOptions{}));
    EXPECT_TRUE(dec.reads.empty());
}

} // namespace
