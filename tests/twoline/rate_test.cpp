// Read rate of the two-line reader over a table of shots: module size, bar
// height, angle, a scratch, blur and noise, from a segment along one bar
// (true geometry). The rates are a regression floor; no shot may misread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "databar/reader_api.h"
#include "frame/context.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"
#include "twoline_support.h"

namespace {

struct Symbol {
    const char *type, *data, *text;
    int floor; // regression floor: reads of the 18 shots
};

// Reads the rendered symbol from a segment along the bar at 0.35 of its
// width (true geometry) with the given module estimate: the two-line
// preparation, then the read. True with the text on a read.
bool readAlongBar(DecoderContext *ctx, const SymbolPlacement &p, const RenderOptions &o,
                  const GreyImage &img, int32_t estimate, std::string *text) {
    const SymbolModules &m = *p.modules;
    const double column = barEndColumn(m, 0.35);
    const Point2 bottom = render_map_point(p, o, img.width, img.height, column, m.height() - 0.2);
    const Point2 top = render_map_point(p, o, img.width, img.height, column, 0.2);
    const int32_t A[2] = {static_cast<int32_t>(std::lround(bottom.x)),
                          static_cast<int32_t>(std::lround(bottom.y))};
    const int32_t B[2] = {static_cast<int32_t>(std::lround(top.x)),
                          static_cast<int32_t>(std::lround(top.y))};
    ctx->linear.moduleEstimate = estimate;
    ctx->linear.polarity = 1;
    ctx->toolbox.refEdgeStrength = 100;
    int32_t r = rbs1dpb0(ctx, A, B, 5, 15, 15);
    if (r == 0)
        r = rbs1dc00(ctx, A[0], A[1], B[0], B[1], 15);
    if (r != 0)
        return false;
    text->assign(reinterpret_cast<const char *>(ctx->result.data),
                 static_cast<size_t>(ctx->result.dataLength));
    return true;
}

// One shot of the table: a symbol rendered at a module size and angle with
// blur and noise, optionally crossed by a slanted light scratch that starts
// `scratchAt` of the way along the symbol (negative: none).
struct Shot {
    const char *type, *data;
    double module, height, angleDeg, blurSigma, noiseSigma;
    uint32_t seed;
    double scratchAt;
};

// Renders the shot and reads it along a bar; true with the text on a read.
bool readShot(const Shot &s, std::string *text) {
    const SymbolModules &m = zintSymbol(s.type, s.data, {}, s.height);
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = s.module;
    p.angleDeg = s.angleDeg;
    RenderOptions o;
    o.blurSigma = s.blurSigma;
    o.noiseSigma = s.noiseSigma;
    o.seed = s.seed;
    RenderedSymbol placed;
    GreyImage img = render_symbol(p, o, &placed);
    if (s.scratchAt >= 0) {
        // A light scratch across the bars, slanted.
        const double u0 = m.cols * s.scratchAt;
        o.occlusions.push_back(
            slantedScratch(p, o, img.width, img.height, u0, u0 + m.cols * 0.15, 1.2, 220));
        img = render_symbol(p, o, &placed);
    }
    TestDecoder dec({{110, 1},
                     {111, 1},
                     {112, 1},
                     {113, 1},
                     {114, 1},
                     {115, 1},
                     {116, 1},
                     {117, 1},
                     {118, 1},
                     {165, 1},
                     {540, 15}});
    DecoderContext *ctx = dec.prepare(img);
    return readAlongBar(ctx, p, o, img, static_cast<int32_t>(std::lround(s.module)), text);
}

// KX_TWOLINE_SEED=N runs the table with another seed (a soak); the floors
// then do not apply, misreads still fail.
TEST(TwoLineRate, TableOfShots) {
    // Measured 18, 14, 13, 17, 12, 14, 17 and 13 of 18; each floor stands
    // one under.
    const Symbol symbols[] = {
        {"BC412", "AQ45670", "AQQ45670", 17},          {"CODE39", "TWO-LINE", "TWO-LINE", 13},
        {"CODE128", "Lot 42/7", "Lot 42/7", 12},       {"CODE93", "WAFER9", "WAFER9", 16},
        {"CODABAR", "A40156B", "40156", 11},           {"C25INTER", "40156789", "40156789", 13},
        {"EANX", "400638133393", "4006381333931", 16}, {"UPCE", "0425261", "04252614", 12},
    };
    const char *seedText = std::getenv("KX_TWOLINE_SEED");
    const bool soak = seedText != nullptr;
    std::mt19937 rng(soak ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261215);
    std::uniform_real_distribution<double> unit(0, 1);
    const double modules[] = {2, 3, 4};
    const double angles[] = {0, 30, 200};
    int misreads = 0;
    std::string table;
    for (const Symbol &sym : symbols) {
        int shots = 0, reads = 0;
        for (double module : modules)
            for (double angle : angles)
                for (int variant = 0; variant < 2; ++variant) {
                    // Bars short (about 16 pixels) or twelve modules tall.
                    Shot s{sym.type, sym.data, module, 0, 0, 0, 0, 0, -1};
                    s.height = variant == 0 ? std::max(3.0, std::ceil(16.5 / module)) : 12.0;
                    s.angleDeg = angle + 10 * unit(rng);
                    s.blurSigma = 0.4 + 0.6 * unit(rng);
                    s.noiseSigma = 2 + 6 * unit(rng);
                    s.seed = static_cast<uint32_t>(rng());
                    if (unit(rng) < 0.5)
                        s.scratchAt = 0.2 + 0.5 * unit(rng);
                    ++shots;
                    std::string text;
                    if (!readShot(s, &text))
                        continue;
                    if (text == sym.text)
                        ++reads;
                    else
                        ++misreads;
                    char shot[200];
                    std::snprintf(shot, sizeof shot,
                                  "%s module %g height %g angle %.17g blur %.17g noise %.17g "
                                  "seed %u scratch %.17g",
                                  sym.type, s.module, s.height, s.angleDeg, s.blurSigma,
                                  s.noiseSigma, s.seed, s.scratchAt);
                    EXPECT_EQ(text, sym.text) << shot;
                }
        const int percent = shots > 0 ? 100 * reads / shots : 0;
        char line[96];
        std::snprintf(line, sizeof line, "%-9s %3d/%3d  %3d %%\n", sym.type, reads, shots, percent);
        table += line;
        if (!soak) {
            EXPECT_GE(reads, sym.floor) << sym.type;
        }
    }
    std::printf("%s", table.c_str());
    EXPECT_EQ(misreads, 0);
}

// UPC-E at 2 pixels a module crossed by a slanted scratch over both lines
// of the pair (shots of the table under other seeds): a UPC-E's check lies
// only in its parity pattern, and these once read as other numbers.
TEST(TwoLineRate, ScratchedUpceDoesNotMisread) {
    const Shot shots[] = {
        {"UPCE", "0425261", 2, 12, 205.03881309934849, 0.78488596634481267, 4.8237889074084244,
         704021318, 0.69299271766985715},
        {"UPCE", "0425261", 2, 12, 33.492955908383529, 0.59982146484769805, 3.8202032280988125,
         150801914, 0.37897066768145016},
    };
    int reads = 0;
    for (const Shot &s : shots) {
        std::string text;
        if (readShot(s, &text)) {
            EXPECT_EQ(text, "04252614") << "angle " << s.angleDeg;
            reads += text == "04252614";
        }
    }
    std::printf("scratched UPC-E: %d of %zu\n", reads, std::size(shots));
    // Measured 1 of 2 (the shot at 205 degrees); with two shots the floor
    // is that one.
    EXPECT_GE(reads, 1);
}

// BC412 at 1.5 pixels a module, from a segment along one bar, with the
// module the bar-pair analyser reports on such symbols (6: its measure
// saturates) or the true one rounded (2): every right angle and 30 degrees,
// light blur and noise. A regression floor; no shot may misread.
TEST(TwoLineRate, Bc412FineModules) {
    const SymbolModules &m = zintSymbol("BC412", "AQ45670", {}, 20);
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> unit(0, 1);
    int shots = 0, reads = 0, misreads = 0;
    for (double angle : {0.0, 90.0, 180.0, 270.0, 30.0})
        for (int32_t estimate : {2, 6})
            for (int variant = 0; variant < 3; ++variant) {
                SymbolPlacement p;
                p.modules = &m;
                p.moduleSize = 1.5;
                p.angleDeg = angle;
                RenderOptions o;
                o.blurSigma = variant == 0 ? 0 : 0.3 + 0.2 * unit(rng);
                o.noiseSigma = variant == 0 ? 0 : 2 * unit(rng);
                o.seed = static_cast<uint32_t>(rng());
                RenderedSymbol placed;
                const GreyImage img = render_symbol(p, o, &placed);
                TestDecoder dec({{165, 1}, {540, 15}});
                DecoderContext *ctx = dec.prepare(img);
                ++shots;
                std::string text;
                if (!readAlongBar(ctx, p, o, img, estimate, &text))
                    continue;
                if (text == "AQQ45670")
                    ++reads;
                else
                    ++misreads;
                EXPECT_EQ(text, "AQQ45670") << "angle " << angle << " estimate " << estimate;
            }
    const int percent = 100 * reads / shots;
    std::printf("BC412 1.5 px %3d/%3d  %3d %%\n", reads, shots, percent);
    EXPECT_GE(percent, 90);
    EXPECT_EQ(misreads, 0);
}

} // namespace
