// Grid Matrix symbols from zint, rendered and decoded through KXD_Decode:
// sizes and levels at several angles and module sizes, the data kinds, the
// corners turned by the symbol's orientation, the mirror switch, the found
// status and the locate times, a hidden macromodule, a covered one placed
// from the grid lines, blur, noise and uneven light, and symbols whose
// headers the decoder does not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "kxd.h"
#include "kxd_properties.h"
#include "cellgrid/cellgrid.h"
#include "frame/context.h"
#include "support/context.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"

namespace {

const std::vector<std::pair<int, int>> kGridMatrixOnly = {{decoderParam_enableAll, 0},
                                                          {decoderParam_GDMXenable, 1}};

GreyImage render(const std::string &data, const std::vector<std::string> &args, double module,
                 double angle, RenderedSymbol *truth = nullptr, const RenderOptions &o = {},
                 bool mirror = false) {
    const SymbolModules &m = zintSymbol("GRIDMATRIX", data, args, 1);
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = module;
    p.angleDeg = angle;
    p.mirror = mirror;
    return render_symbol(p, o, truth);
}

// Largest distance of the delivered corners from the true ones, in order
// (the decoder's pixel centres lie half a pixel before the renderer's).
double orderedCornerError(const Delivered &d, const RenderedSymbol &truth) {
    double worst = 0;
    for (int k = 0; k < 4; ++k)
        worst = std::max(worst, std::hypot(d.corners[k][0] - (truth.corners[k].x - 0.5),
                                           d.corners[k][1] - (truth.corners[k].y - 0.5)));
    return worst;
}

std::string dataFor(int vers, int secure) {
    return "GM " + std::to_string(vers) + "/" + std::to_string(secure);
}

// Sizes and levels at 3 and 4 pixels a module, turned by quarter turns and
// by 20 degrees: the exact text, the identifier, and corner 0 at the
// symbol's own top-left whatever the turn.
TEST(GridMatrixImage, SizesLevelsAngles) {
    const struct {
        int vers, secure;
        double module;
    } cases[] = {{1, 1, 3}, {2, 5, 4}, {3, 2, 3}, {5, 3, 4}, {7, 4, 3}, {9, 1, 3}, {13, 5, 3}};
    const double angles[] = {0, 90, 180, 270, 20};
    for (const auto &c : cases)
        for (double angle : angles) {
            SCOPED_TRACE(std::to_string(c.vers) + "/" + std::to_string(c.secure) + " at " +
                         std::to_string(angle));
            RenderedSymbol truth;
            const GreyImage img =
                render(dataFor(c.vers, c.secure),
                       {"--vers=" + std::to_string(c.vers), "--secure=" + std::to_string(c.secure)},
                       c.module, angle, &truth);
            TestDecoder dec(kGridMatrixOnly);
            dec.decode(img);
            ASSERT_EQ(dec.results.size(), 1u);
            const Delivered &d = dec.results[0];
            EXPECT_EQ(d.text, dataFor(c.vers, c.secure));
            EXPECT_EQ(d.symbology, 1u << 27);
            EXPECT_EQ(d.aimSymbology, 'X');
            EXPECT_EQ(d.aimModifier, 'g');
            EXPECT_LT(orderedCornerError(d, truth), 2.0);
        }
}

// Every data kind reads back byte for byte (GB 2312 for Chinese).
TEST(GridMatrixImage, DataKinds) {
    const struct {
        std::string data;
        std::vector<std::string> args;
        std::string bytes;
    } cases[] = {
        {"UPPER CASE TEXT", {}, ""},
        {"lower case text", {}, ""},
        {"Mixed 42 Case", {}, ""},
        {"12.345,67+89-123 456", {}, ""},
        {"Price: $5 (net) & #7!", {}, ""},
        {std::string("bin\x01\x02\x80\xff", 7), {"--binary"}, ""},
        {"\xe6\xb1\x89\xe5\xad\x97", {}, "\xba\xba\xd7\xd6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        TestDecoder dec(kGridMatrixOnly);
        dec.decode(render(c.data, c.args, 3, 0));
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, (c.bytes.empty() ? c.data : c.bytes));
    }
}

// What the result callback reads beside the text.
struct Extra {
    std::string text;
    int32_t flags = 0, locate = 0, decode = 0;
};
std::vector<Extra> gExtra;
std::vector<int32_t> gStatus;

void onResult(int h) {
    Extra e;
    int32_t length = 0;
    KXD_Get(h, decoderParam_resultLength, &length);
    e.text.resize(static_cast<size_t>(length));
    KXD_Get(h, decoderParam_resultData, e.text.data());
    KXD_Get(h, decoderParam_resultFlags, &e.flags);
    KXD_Get(h, decoderParam_resultPass413, &e.locate);
    KXD_Get(h, decoderParam_resultPass414, &e.decode);
    gExtra.push_back(e);
}

void onStatus(int h) {
    int32_t s = 0;
    KXD_Get(h, decoderParam_resultStatus, &s);
    gStatus.push_back(s);
}

std::vector<Extra> decodeExtra(const GreyImage &img, std::vector<std::pair<int, int>> props) {
    gExtra.clear();
    gStatus.clear();
    TestDecoder dec(props);
    KXD_SetCB(dec.handle(), 10, onResult);
    KXD_SetCB(dec.handle(), 12, onStatus);
    dec.decode(img);
    return gExtra;
}

// A grid that failed in one decode is not skipped in the next, even when
// both start in the same millisecond: the mirror switch turned on after a
// failed read of a mirrored symbol reads it at once.
TEST(GridMatrixImage, AGridThatFailedInTheLastDecodeIsTriedAgain) {
    const GreyImage img = render("MIRROR 222", {"--vers=4"}, 3, 0, nullptr, {}, true);
    fakeclock_set(5000);
    TestDecoder dec(kGridMatrixOnly);
    dec.decode(img);
    EXPECT_TRUE(dec.results.empty());
    dec.set(decoderParam_GDMXmirror, 1);
    fakeclock_set(5000);
    dec.decode(img);
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, "MIRROR 222");
}

// A mirrored symbol reads only with the Grid Matrix mirror switch, and then
// says so in the result flags.
TEST(GridMatrixImage, MirroredOnlyWithTheSwitch) {
    const GreyImage img = render("MIRROR 222", {"--vers=4"}, 3, 30, nullptr, {}, true);
    EXPECT_TRUE(decodeExtra(img, kGridMatrixOnly).empty());
    auto props = kGridMatrixOnly;
    props.push_back({decoderParam_GDMXmirror, 1});
    const auto r = decodeExtra(img, props);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text, "MIRROR 222");
    EXPECT_EQ(r[0].flags & 1, 1);
    // An unmirrored symbol with the switch on is not flagged.
    const auto plain = decodeExtra(render("MIRROR 222", {"--vers=4"}, 3, 30), props);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].flags & 1, 0);
}

// The found status reaches the status callback; the locate and decode
// times come from the decoder's clock.
TEST(GridMatrixImage, StatusAndTimes) {
    const GreyImage img = render("TIMES", {"--vers=3"}, 4, 0);
    fakeclock_set(5000);
    fakeclock_setAutoAdvance(1);
    const auto r = decodeExtra(img, kGridMatrixOnly);
    fakeclock_setAutoAdvance(0);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_FALSE(gStatus.empty());
    EXPECT_EQ(gStatus[0], 10);
    EXPECT_GT(r[0].locate, 0);
    EXPECT_GT(r[0].decode, 0);
    EXPECT_LT(r[0].decode, 10000);
}

// Blur, noise, uneven light and a hidden macromodule frame.
TEST(GridMatrixImage, PoorImages) {
    const std::string data = "POOR IMAGE 0123";
    const std::vector<std::string> args = {"--vers=5", "--secure=3"};
    const SymbolModules &m = zintSymbol("GRIDMATRIX", data, args, 1);
    struct Shot {
        const char *name;
        double module, angle;
        RenderOptions o;
    };
    std::vector<Shot> shots;
    RenderOptions blur;
    blur.blurSigma = 1.0;
    shots.push_back({"blur", 4, 10, blur});
    RenderOptions noise;
    noise.noiseSigma = 12;
    noise.seed = 47;
    shots.push_back({"noise", 4, 200, noise});
    RenderOptions light;
    light.illumination = 0.6;
    shots.push_back({"light", 3, 300, light});
    RenderOptions low;
    low.darkLevel = 90;
    low.lightLevel = 170;
    shots.push_back({"low contrast", 3, 45, low});
    // A grey patch over the frame of the dark macromodule at row 2, column 2.
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = 4;
    RenderOptions hidden;
    const GreyImage probe = render_symbol(p, hidden);
    Occlusion patch;
    for (const auto &uv : {std::pair{12.0, 12.0}, {18.0, 12.0}, {18.0, 18.0}, {12.0, 18.0}})
        patch.polygon.push_back(
            render_map_point(p, hidden, probe.width, probe.height, uv.first, uv.second));
    hidden.occlusions.push_back(patch);
    shots.push_back({"hidden frame", 4, 0, hidden});
    for (const Shot &s : shots) {
        SCOPED_TRACE(s.name);
        SymbolPlacement q = p;
        q.moduleSize = s.module;
        q.angleDeg = s.angle;
        TestDecoder dec(kGridMatrixOnly);
        dec.decode(render_symbol(q, s.o));
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, data);
    }
}

// A symbol whose dark macromodule at row 1, column 1 is painted over with
// the background: the corner macromodule (0, 0) touches the rest of the
// checkerboard only through it, so the frames traced from one another
// never make the grid; the grid lines through the first traced frame do,
// and the covered macromodule's two codewords are left to the error
// correction.
TEST(GridMatrixImage, CoveredFrameFromGridLines) {
    const struct {
        int vers, secure;
        double module, angle;
    } cases[] = {{3, 3, 4, 0}, {3, 4, 3, 20}, {5, 3, 3, 90}, {5, 4, 4, 200}, {8, 5, 3, 335}};
    for (const auto &c : cases) {
        const std::string data = "COVERED " + std::to_string(c.vers);
        SCOPED_TRACE(data + " at " + std::to_string(c.module) + " px, " + std::to_string(c.angle));
        const SymbolModules &m = zintSymbol(
            "GRIDMATRIX", data,
            {"--vers=" + std::to_string(c.vers), "--secure=" + std::to_string(c.secure)}, 1);
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = c.module;
        p.angleDeg = c.angle;
        RenderOptions o;
        const GreyImage size = render_symbol(p, o);
        auto at = [&](double u, double v) {
            return render_map_point(p, o, size.width, size.height, u, v);
        };
        Occlusion patch;
        patch.level = o.lightLevel;
        for (const auto &uv : {std::pair{6.0, 6.0}, {12.0, 6.0}, {12.0, 12.0}, {6.0, 12.0}})
            patch.polygon.push_back(at(uv.first, uv.second));
        o.occlusions.push_back(patch);
        GreyImage img = render_symbol(p, o);

        TestDecoder dec(kGridMatrixOnly);
        dec.decode(img);
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, data);

        // The two ways one by one, from the left border of the dark
        // macromodule at row 2, column 2 (pixel centres half a pixel
        // before the renderer's).
        auto ctx = zeroedContext();
        ctx->settings.image.pixels = img.pixels.data();
        ctx->settings.image.width = img.width;
        ctx->settings.image.height = img.height;
        ctx->settings.image.lineDelta = img.width;
        auto fix = [](Point2 q) {
            return FixPoint{static_cast<int32_t>(std::lround((q.x - 0.5) * 1024)),
                            static_cast<int32_t>(std::lround((q.y - 0.5) * 1024))};
        };
        int32_t size1 = 0, size2 = 0;
        EXPECT_NE(traceMacromoduleGrid(ctx.get(), fix(at(12, 13)), fix(at(12, 17)),
                                       static_cast<int32_t>(c.module), &size1),
                  0);
        ASSERT_EQ(ctx->cellGrid.firstFrameTraced, 1);
        ASSERT_EQ(traceMacromoduleLines(ctx.get(), &size2), 0);
        EXPECT_EQ(size2, 2 * c.vers + 1);
        // Every corner of every frame within a pixel of a true grid point.
        std::vector<FixPoint> grid;
        for (int i = 0; i <= size2; ++i)
            for (int j = 0; j <= size2; ++j)
                grid.push_back(fix(at(6.0 * j, 6.0 * i)));
        double worst = 0;
        for (int32_t i = 0; i < ctx->cellGrid.frameCount; ++i) {
            const CellFrame &f = ctx->cellGrid.frames[i];
            for (FixPoint q : {f.topLeft, f.topRight, f.bottomRight, f.bottomLeft}) {
                double best = 1e9;
                for (FixPoint g : grid)
                    best = std::min(best, std::hypot(q.x - g.x, q.y - g.y) / 1024);
                worst = std::max(worst, best);
            }
        }
        EXPECT_EQ(ctx->cellGrid.frameCount, (size2 * size2 + 1) / 2);
        EXPECT_LT(worst, 1.0);
    }
}

// The two ways of placing a grid, and the sampler after them, on damaged
// symbols from seeds anywhere: whatever they find stays inside the image
// and nothing reads outside it (the sanitizers watch).
TEST(GridMatrixImage, PlacingFuzz) {
    const SymbolModules &m = zintSymbol("GRIDMATRIX", "FUZZ", {"--vers=3"}, 1);
    std::mt19937 rng(47);
    std::uniform_real_distribution<double> unit(0, 1);
    int placed = 0;
    for (int it = 0; it < 40; ++it) {
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 2 + 3 * unit(rng);
        p.angleDeg = 360 * unit(rng);
        p.quietZone = it % 3 == 0 ? 0 : 4;
        RenderOptions o;
        o.noiseSigma = 20 * unit(rng);
        o.supersample = 2;
        const GreyImage clean = render_symbol(p, o);
        for (int k = 0; k < 4; ++k) {
            Occlusion patch;
            patch.level = unit(rng) < 0.5 ? 25 : 225;
            const double x = clean.width * unit(rng), y = clean.height * unit(rng),
                         r = 2 + 10 * unit(rng);
            patch.polygon = {{x - r, y - r}, {x + r, y - r}, {x + r, y + r}, {x - r, y + r}};
            o.occlusions.push_back(patch);
        }
        GreyImage img = render_symbol(p, o);
        auto ctx = zeroedContext();
        ctx->settings.image.pixels = img.pixels.data();
        ctx->settings.image.width = img.width;
        ctx->settings.image.height = img.height;
        ctx->settings.image.lineDelta = img.width;
        int traced = 0;
        for (int seed = 0; seed < 16; ++seed) {
            // Half the seeds on the left border of a dark macromodule
            // (jittered), half anywhere.
            double x = img.width * unit(rng), y = img.height * unit(rng), a = 6.283 * unit(rng),
                   l = p.moduleSize * (1 + 8 * unit(rng));
            if ((seed & 1) == 0) {
                const int r = static_cast<int>(7 * unit(rng)) & ~1, c = r;
                const Point2 q1 = render_map_point(p, o, img.width, img.height, 6.0 * c,
                                                   6.0 * r + 1 + 2 * unit(rng));
                const Point2 q2 = render_map_point(p, o, img.width, img.height, 6.0 * c,
                                                   6.0 * r + 4 + 2 * unit(rng));
                x = q1.x - 0.5;
                y = q1.y - 0.5;
                a = std::atan2(q2.y - q1.y, q2.x - q1.x);
                l = std::hypot(q2.x - q1.x, q2.y - q1.y);
            }
            const FixPoint fa{static_cast<int32_t>(x * 1024), static_cast<int32_t>(y * 1024)};
            const FixPoint fb{static_cast<int32_t>((x + l * std::cos(a)) * 1024),
                              static_cast<int32_t>((y + l * std::sin(a)) * 1024)};
            ctx->cellGrid.firstFrameTraced = 0;
            int32_t size = 0;
            for (int way = 0; way < 2; ++way) {
                const int32_t t =
                    way == 0 ? traceMacromoduleGrid(ctx.get(), fa, fb,
                                                    static_cast<int32_t>(p.moduleSize), &size)
                             : traceMacromoduleLines(ctx.get(), &size);
                if (t != 0)
                    continue;
                ++traced;
                ASSERT_TRUE(size >= 3 && size <= 27);
                for (int32_t i = 0; i < ctx->cellGrid.frameCount; ++i) {
                    const FixPoint q = ctx->cellGrid.frames[i].topLeft;
                    ASSERT_TRUE(q.x > -1024 * img.width && q.x < 2048 * img.width);
                    ASSERT_TRUE(q.y > -1024 * img.height && q.y < 2048 * img.height);
                }
                lctgsa00(ctx.get(), ctx->cellGrid.frames, size, size, ctx->cellGrid.frameCount,
                         kCellGridGridMatrix, 0);
            }
        }
        placed += traced > 0;
    }
    // The seeds on borders place grids often enough to exercise the sampler.
    EXPECT_GT(placed, 10);
}

// ECI and structured-append headers are not among the data modes: such
// symbols give no result rather than a wrong one.
TEST(GridMatrixImage, HeadersNeverMisread) {
    const std::vector<std::vector<std::string>> args = {
        {"--eci=3"}, {"--eci=29"}, {"--structapp=1,3,9"}};
    for (const auto &a : args) {
        SCOPED_TRACE(a[0]);
        TestDecoder dec(kGridMatrixOnly);
        dec.decode(render("HEADER TEXT", a, 3, 15));
        EXPECT_TRUE(dec.results.empty());
    }
}

} // namespace
