// MicroPDF417 read from a known edge of rendered zint symbols: the reader
// is handed the true left or right edge and the direction into the symbol,
// as the region path and the composite linkage hand them, and must give the
// exact text with its symbology and AIM identifier, or nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/settings.h"
#include "kxd_properties.h"
#include "stacked/stacked_api.h"
#include "support/decoder_harness.h"

int32_t micropdf_matchRowAddress(const int32_t *widths, int32_t table);

namespace {

const SymbolModules &microSymbol(const std::string &data, int cols) {
    return zintSymbol("MICROPDF417", data, {"--cols=" + std::to_string(cols)});
}

struct Shot {
    double module = 3;
    double angle = 0;
    double blur = 0;
    double noise = 0;
    bool fromRight = false;
    uint32_t seed = 1;
};

struct Read {
    int32_t code = -1;
    std::string text;
    uint32_t symbology = 0;
    int32_t aimSymbology = 0;
    int32_t aimModifier = 0;
};

// Renders the symbol and runs the reader from its true left or right edge.
Read readFromEdge(TestDecoder &dec, const SymbolModules &m, const Shot &shot) {
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = shot.module;
    p.angleDeg = shot.angle;
    p.quietZone = 6;
    RenderOptions o;
    o.blurSigma = shot.blur;
    o.noiseSigma = shot.noise;
    o.seed = shot.seed;
    RenderedSymbol placed;
    const GreyImage img = render_symbol(p, o, &placed);
    EXPECT_GT(img.width, 0);
    DecoderContext *ctx = dec.prepare(img);
    const double u = shot.fromRight ? m.cols : 0;
    const double h = m.height();
    const Point2 a = render_map_point(p, o, img.width, img.height, u, 0);
    const Point2 b = render_map_point(p, o, img.width, img.height, u, h);
    const Point2 in = render_map_point(p, o, img.width, img.height, shot.fromRight ? u - 1 : u + 1,
                                       h / 2);
    const Point2 mid = render_map_point(p, o, img.width, img.height, u, h / 2);
    const double len = std::hypot(in.x - mid.x, in.y - mid.y);
    const double blen = std::hypot(b.x - a.x, b.y - a.y);
    const UnitVector across{static_cast<int32_t>(std::lround((in.x - mid.x) / len * 1024)),
                            static_cast<int32_t>(std::lround((in.y - mid.y) / len * 1024))};
    const UnitVector bar{static_cast<int32_t>(std::lround((b.x - a.x) / blen * 1024)),
                         static_cast<int32_t>(std::lround((b.y - a.y) / blen * 1024))};
    const int32_t e0[2] = {static_cast<int32_t>(std::lround(a.x)),
                           static_cast<int32_t>(std::lround(a.y))};
    const int32_t e1[2] = {static_cast<int32_t>(std::lround(b.x)),
                           static_cast<int32_t>(std::lround(b.y))};
    const int32_t middle[2] = {(e0[0] + e1[0]) / 2, (e0[1] + e1[1]) / 2};
    ctx->linear.moduleEstimate = static_cast<int32_t>(std::lround(shot.module * 10));
    Read r;
    r.code = mcodee00(ctx, e0, e1, &bar, &across, middle,
                      static_cast<int32_t>(std::lround(shot.module * 20)));
    if (r.code == 0) {
        const DecodeResult &res = ctx->result;
        r.text.assign(reinterpret_cast<const char *>(res.data), res.dataLength);
        r.symbology = res.symbology;
        r.aimSymbology = res.aimSymbology;
        r.aimModifier = res.aimModifier;
    }
    return r;
}

TEST(MicroPdf, ReadsFromEitherEdge) {
    TestDecoder dec({{decoderParam_P417MicroPDF417, 1}});
    for (int cols = 1; cols <= 4; ++cols) {
        const std::string data = "MICRO PDF 417 " + std::to_string(cols);
        const SymbolModules &m = microSymbol(data, cols);
        for (bool right : {false, true}) {
            Shot s;
            s.fromRight = right;
            const Read r = readFromEdge(dec, m, s);
            EXPECT_EQ(r.code, 0) << cols << " columns, right " << right;
            EXPECT_EQ(r.text, data) << cols << " columns, right " << right;
            EXPECT_EQ(r.symbology, SYM_MICROPDF);
            EXPECT_EQ(r.aimSymbology, 'L');
            EXPECT_EQ(r.aimModifier, '0');
        }
    }
}

} // namespace
