// Print-quality grading of linear symbols, end to end: Code 128 symbols
// painted from zint's modules with chosen greys per module, decoded through
// KXD_Decode with the 1-D grading standard, the report read through KXD_Get.
// Expected figures are worked out by hand from the reflectance scale
// (grey * 100 + 700) / 277 percent.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/context.h"
#include "kxd.h"
#include "linear/engine.h"
#include "support/decoder_harness.h"
#include "verify/grade1d.h"
#include "verify/verify_api.h"

namespace {

constexpr int kScans = 10;
const std::string kText = "KX4270 GRADE";

// The 1-D report as KXD_Get reads it.
struct Report {
    std::array<std::array<int32_t, kScans>, 20> arrays{};
    int32_t overall = -1;
    const std::array<int32_t, kScans> &operator[](int id) const { return arrays[index(id)]; }
    static size_t index(int id) {
        static constexpr int kIds[20] = {462, 459, 460, 461, 463, 464, 465, -1,  -1,  -1,
                                         466, 467, 452, 455, 453, 454, 456, 457, 458, 451};
        for (size_t i = 0; i < 20; ++i)
            if (kIds[i] == id)
                return i;
        return 0;
    }
};

Report readReport(int handle) {
    static constexpr int kIds[] = {462, 459, 460, 461, 463, 464, 465, 466, 467,
                                   452, 455, 453, 454, 456, 457, 458, 451};
    Report r;
    for (int id : kIds) {
        int32_t words[kScans] = {};
        EXPECT_EQ(KXD_Get(handle, id, words), 0) << id;
        for (int k = 0; k < kScans; ++k)
            r.arrays[Report::index(id)][static_cast<size_t>(k)] = words[k];
    }
    EXPECT_EQ(KXD_Get(handle, 450, &r.overall), 0);
    return r;
}

// A Code 128 symbol painted axis-aligned at `px` pixels per module.
struct Painted {
    GreyImage img;
    RenderedSymbol placed;
    const SymbolModules *modules = nullptr;
    double px = 3;

    // Paints module column `col` (negative: into the left quiet zone) from
    // the fraction `top` to `bottom` of the symbol's height.
    void paintColumn(int col, int grey, double top = 0, double bottom = 1) {
        const double x0 = placed.corners[0].x + col * px;
        const double y0 = placed.corners[0].y, h = placed.corners[3].y - y0;
        for (int y = static_cast<int>(y0 + top * h + 0.5);
             y < static_cast<int>(y0 + bottom * h + 0.5); ++y)
            for (int x = static_cast<int>(x0 + 0.5); x < static_cast<int>(x0 + px + 0.5); ++x)
                img.at(x, y) = static_cast<uint8_t>(grey);
    }
    bool dark(int col) const { return modules->dark(col, 0); }
};

Painted paint(double px, int darkGrey = 25, int lightGrey = 225) {
    Painted p;
    p.modules = &zintSymbol("CODE128", kText);
    p.px = px;
    SymbolPlacement s;
    s.modules = p.modules;
    s.moduleSize = px;
    s.quietZone = 20;
    RenderOptions o;
    o.darkLevel = darkGrey;
    o.lightLevel = lightGrey;
    p.img = render_symbol(s, o, &p.placed);
    return p;
}

// Decodes with 1-D grading on; the delivered result must be the symbol's.
Report decodeAndRead(TestDecoder &dec, const GreyImage &img) {
    dec.results.clear();
    EXPECT_EQ(dec.decode(img), 0);
    EXPECT_EQ(dec.results.size(), 1u);
    if (!dec.results.empty()) {
        EXPECT_EQ(dec.results[0].text, kText);
        EXPECT_EQ(dec.results[0].symbology, static_cast<uint32_t>(SYM_CODE128));
    }
    return readReport(dec.handle());
}

// Every word of the report, within one tenth of the expected value.
void expectScans(const Report &r, int id, const std::array<int32_t, kScans> &expected,
                 int tolerance = 1) {
    for (int k = 0; k < kScans; ++k)
        EXPECT_NEAR(r[id][static_cast<size_t>(k)], expected[static_cast<size_t>(k)], tolerance)
            << "property " << id << " scan " << k;
}
std::array<int32_t, kScans> all(int32_t v) {
    std::array<int32_t, kScans> a;
    a.fill(v);
    return a;
}

TEST(Grade1D, ContrastAndModulationFromPaintedGreys) {
    struct Case {
        const char *name;
        int lightGrey;
        int narrowSpaceGrey; // one-module spaces inside the symbol, 0 = as light
        int contrast, contrastGrade, modulation, modulationGrade, overall;
    };
    // Bars 25 (11 %), spaces 225 (83 %): SC 72, all grades A.
    // One-module spaces at 155: ECmin 130 of 200 grey levels, MOD 65 -> 3.5.
    // Spaces and quiet zone at 107 (41 %): SC 30 -> 1.5.
    const Case cases[] = {
        {"clean", 225, 0, 72, 40, 100, 40, 40},
        {"grey narrow spaces", 225, 155, 72, 40, 65, 35, 35},
        {"dim spaces", 107, 0, 30, 15, 100, 40, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Painted p = paint(3, 25, c.lightGrey);
        if (c.narrowSpaceGrey != 0)
            for (int col = 1; col + 1 < p.modules->cols; ++col)
                if (!p.dark(col) && p.dark(col - 1) && p.dark(col + 1))
                    p.paintColumn(col, c.narrowSpaceGrey);
        TestDecoder dec({{35, 3}});
        const Report r = decodeAndRead(dec, p.img);
        expectScans(r, 462, all(c.contrast));
        expectScans(r, 455, all(c.contrastGrade));
        expectScans(r, 463, all(c.modulation));
        expectScans(r, 456, all(c.modulationGrade));
        expectScans(r, 452, all(40));
        expectScans(r, 453, all(40));
        expectScans(r, 454, all(40));
        expectScans(r, 457, all(40));
        expectScans(r, 458, all(40));
        expectScans(r, 451, all(c.overall));
        expectScans(r, 459, all(11));
        expectScans(r, 464, all(0));
        expectScans(r, 466, all(0), 0);
        expectScans(r, 467, all(0), 0);
        EXPECT_NEAR(r.overall, c.overall, 1);
    }
}

TEST(Grade1D, SpotInTheStopBarIsADefectOfTheScansItCrosses) {
    Painted p = paint(3);
    // The stop pattern ends 2 3 3 1 1 1 2 (bars and spaces from its start):
    // its 3-module bar starts 8 modules before the end.
    const int cols = p.modules->cols;
    ASSERT_TRUE(p.dark(cols - 8) && p.dark(cols - 7) && p.dark(cols - 6) && !p.dark(cols - 9) &&
                !p.dark(cols - 5));
    p.paintColumn(cols - 7, 75, 0, 0.5);
    TestDecoder dec({{35, 3}});
    const Report r = decodeAndRead(dec, p.img);
    // A local maximum of 75 in a bar of 25: 50 grey levels of 200, 25 %.
    const std::array<int32_t, kScans> defects = {25, 25, 25, 25, 25, 0, 0, 0, 0, 0};
    const std::array<int32_t, kScans> grade = {20, 20, 20, 20, 20, 40, 40, 40, 40, 40};
    expectScans(r, 464, defects);
    expectScans(r, 457, grade);
    expectScans(r, 451, grade);
    EXPECT_NEAR(r.overall, 30, 1);
}

TEST(Grade1D, BarInTheQuietZoneFlagsItsSide) {
    struct Case {
        int gap; // light modules between the stray bar and the start
        int flag;
    };
    for (const Case c : {Case{8, 1}, Case{11, 0}}) {
        SCOPED_TRACE(c.gap);
        Painted p = paint(3);
        p.paintColumn(-c.gap - 1, 25);
        TestDecoder dec({{35, 3}});
        const Report r = decodeAndRead(dec, p.img);
        expectScans(r, 466, all(c.flag), 0);
        expectScans(r, 467, all(0), 0);
    }
}

TEST(Grade1D, ModuleSizesOutsideTheGradedRangeClearTheReport) {
    TestDecoder dec({{35, 3}});
    const Report good = decodeAndRead(dec, paint(3).img);
    ASSERT_NEAR(good.overall, 40, 1);
    for (double px : {1.8, 5.5}) {
        SCOPED_TRACE(px);
        const Report r = decodeAndRead(dec, paint(px).img);
        for (const auto &array : r.arrays)
            for (int32_t v : array)
                EXPECT_EQ(v, 0);
        EXPECT_EQ(r.overall, 0);
    }
}

int32_t refusingDecode(DecoderContext *, int32_t *, int32_t *, int32_t *, int32_t *, int32_t,
                       int32_t) {
    return 0;
}

TEST(Grade1D, ARefusingReferenceDecoderGradesEveryScanZero) {
    TestDecoder dec({{35, 3}});
    intptr_t address = 0;
    ASSERT_EQ(KXD_Get(dec.handle(), 20, &address), 0);
    auto *ctx = reinterpret_cast<DecoderContext *>(address);
    std::array<LinearRefDecodeFn, kLinearSymbologies - 1> refuse{};
    refuse.fill(refusingDecode);
    LinearSlotTables tables = linearBuiltInTables;
    tables.refDecode = refuse.data();
    ctx->linear.slotTables = &tables;
    const Report r = decodeAndRead(dec, paint(3).img);
    ctx->linear.slotTables = nullptr;
    expectScans(r, 452, all(0), 0);
    expectScans(r, 451, all(0), 0);
    EXPECT_EQ(r.overall, 0);
}

// The profile sampler and the non-uniformity measure on outside input.
TEST(Grade1D, ProfileSamplerRefusesLinesNearTheBorderAndTooLong) {
    GreyImage img;
    img.width = 3000;
    img.height = 40;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 200);
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(img);
    struct Case {
        int x0, y0, x1, y1, expected;
    };
    const Case cases[] = {
        {10, 20, 100, 20, 91},  {4, 20, 100, 20, 0},  {10, 20, 100, 36, 0},
        {10, 20, 2990, 20, -3}, {10, 10, 10, 30, 21},
    };
    for (const Case &c : cases) {
        const int32_t n =
            sampleScanProfile(ctx, c.x0 * 1024, c.y0 * 1024, c.x1 * 1024, c.y1 * 1024, 30);
        EXPECT_EQ(n, c.expected) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(ctx->linear.profile.samples[i], 200);
    }
    // Non-uniformity: a dip of 50 in a space of 200 weighs fully (above 7.5 %
    // of 277), one of 10 by 10 * 10 * 1000 / (75 * 277).
    const int32_t dips[][7] = {{200, 200, 150, 200, 200, 200, 200},
                               {200, 200, 190, 200, 200, 200, 200}};
    const int32_t expected[] = {50, 4};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 7; ++j)
            ctx->linear.profile.samples[j] = dips[i][j];
        EXPECT_EQ(maxElementNonUniformity(ctx, 0, 0, 6, 277), expected[i]);
        EXPECT_EQ(maxElementNonUniformity(ctx, 1, 0, 6, 277), 0);
    }
    EXPECT_EQ(maxElementNonUniformity(ctx, 0, -1, 6, 277), 0);
    EXPECT_EQ(maxElementNonUniformity(ctx, 0, 0, 5000, 277), 0);
}

} // namespace

namespace {

// Every graded symbology, painted clean at 3 pixels per module: each scan
// re-decodes with the symbology's reference decoder and grades A.
TEST(Grade1D, EveryGradedSymbologyReDecodesClean) {
    struct Case {
        const char *type;
        const char *data;
        uint32_t symbology;
    };
    const Case cases[] = {
        {"CODE39", "KX-4270", SYM_CODE39},   {"C25INTER", "42704270", SYM_I2OF5},
        {"CODABAR", "A4270B", SYM_CODABAR},  {"CODE93", "KX4270", SYM_CODE93},
        {"UPCA", "01234567890", SYM_UPCA},   {"UPCE", "0123456", SYM_UPCE},
        {"EANX", "590123412345", SYM_EAN13}, {"EANX", "9638507", SYM_EAN8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        SymbolPlacement s;
        s.modules = &zintSymbol(c.type, c.data);
        s.moduleSize = 3;
        s.quietZone = 20;
        TestDecoder dec({{35, 3}, {decoderParam_enableAll, 1}});
        ASSERT_EQ(dec.decode(render_symbol(s, RenderOptions{})), 0);
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].symbology, c.symbology);
        const Report r = readReport(dec.handle());
        expectScans(r, 452, all(40), 0);
        expectScans(r, 462, all(72));
        expectScans(r, 466, all(0), 0);
        expectScans(r, 467, all(0), 0);
        EXPECT_GE(r.overall, 30);
    }
}

} // namespace

namespace {

// Camera-like renders of one Code 128: the delivered text stays exact and
// the grades stay at or above the floor each render reached when the
// grading landed (overall grade, in tenths).
TEST(Grade1D, RendersKeepTheirTextAndGradeFloor) {
    struct Case {
        double px, angle, blur, noise, illumination;
        int floor;
    };
    // Measured grades (tenths): 40, 40, 40, 40, 40, 38, 29; each floor
    // stands one step under, the clean render's at the top grade.
    const Case cases[] = {
        {3, 0, 0, 0, 0, 40},     {4.5, 0, 0.6, 0, 0, 39}, {3, 8, 0, 0, 0, 39},
        {4, 30, 0.5, 2, 0, 39},  {2.5, 0, 0.4, 3, 0, 39}, {3.5, 45, 0.7, 2, 0.3, 37},
        {3, 0, 0.8, 4, 0.4, 28},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << " px " << c.angle << " deg blur " << c.blur
                                        << " noise " << c.noise << " light " << c.illumination);
        SymbolPlacement s;
        s.modules = &zintSymbol("CODE128", kText);
        s.moduleSize = c.px;
        s.angleDeg = c.angle;
        s.quietZone = 20;
        RenderOptions o;
        o.blurSigma = c.blur;
        o.noiseSigma = c.noise;
        o.illumination = c.illumination;
        o.seed = 7;
        TestDecoder dec({{35, 3}});
        const Report r = decodeAndRead(dec, render_symbol(s, o));
        expectScans(r, 452, all(40), 0);
        EXPECT_GE(r.overall, c.floor) << r.overall;
        EXPECT_LE(r.overall, 40);
    }
}

} // namespace

namespace {

// Random images, corners (inside, across and far outside the image) and
// module widths: the grader stays inside its buffers, keeps the result and
// reports grades from 0 to 4.
TEST(Grade1D, FuzzedCornersAndImagesStayInBounds) {
    std::mt19937 rng(54);
    GreyImage img;
    img.width = 160;
    img.height = 90;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    TestDecoder dec({{35, 3}});
    DecoderContext *ctx = dec.prepare(img);
    static constexpr uint32_t kSymbologies[] = {SYM_CODE39,  SYM_I2OF5,  SYM_CODABAR,
                                                SYM_CODE128, SYM_CODE93, SYM_UPCA,
                                                SYM_UPCE,    SYM_EAN13,  SYM_EAN8};
    for (int round = 0; round < 300; ++round) {
        for (uint8_t &p : img.pixels)
            p = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : (rng() % 2) * 200 + 20);
        DecodeResult &r = ctx->result;
        const int32_t spread = (round % 3 == 0) ? 100000 : 200;
        for (auto &corner : r.corners)
            for (int32_t &v : corner)
                v = static_cast<int32_t>(rng() % (2 * spread)) - spread / 2;
        r.symbology = kSymbologies[rng() % 9];
        r.dataLength = 5;
        std::memcpy(r.data, "KX427", 5);
        ctx->linear.moduleEstimate = 20 + static_cast<int32_t>(rng() % 31);
        ctx->linear.samplingStep = 1;
        vrf1dx00(ctx);
        ASSERT_EQ(r.dataLength, 5);
        ASSERT_EQ(std::memcmp(r.data, "KX427", 5), 0);
        const Report rep = readReport(dec.handle());
        ASSERT_GE(rep.overall, 0);
        ASSERT_LE(rep.overall, 40);
        for (int id : {451, 452, 453, 454, 455, 456, 457, 458})
            for (int32_t g : rep[id])
                ASSERT_TRUE(g >= 0 && g <= 40) << id << " " << g;
    }
}

} // namespace
