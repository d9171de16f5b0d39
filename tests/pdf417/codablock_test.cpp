// Codablock F on rendered zint symbols: whole images through the decoder
// (row counts, module sizes, angles, blur, noise, lighting; both forms of
// the check characters), the reader started on any row, and a symbol with
// a row painted over that must give nothing at all.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/context.h"
#include "kxd_properties.h"
#include "linear/engine.h"
#include "render.h"
#include "stacked/stacked_api.h"
#include "support/decoder_harness.h"

namespace {

constexpr uint32_t kCodablockEx = 0x800;
constexpr double kRowHeight = 10; // modules per row as the toolkit draws them

const SymbolModules &codablock(const std::string &data, int rows) {
    return zintSymbol("CODABLOCKF", data, {"--rows=" + std::to_string(rows)});
}

std::string textOf(int length) {
    static const std::string pattern =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 abcdefghijklmnopqrstuvwxyz!#%&()*+,-./:;<=>?";
    std::string s;
    while (static_cast<int>(s.size()) < length)
        s += pattern;
    return s.substr(0, static_cast<size_t>(length));
}

struct Case {
    std::string data; // as zint takes it (UTF-8)
    int rows;
    double module;
    double angle;
    double blur;
    double noise;
    double illumination;
};

TEST(Codablock, ReadsWholeImages) {
    // Data ending in a letter carries the check values as two characters,
    // data ending in a digit as four digits.
    const Case cases[] = {
        {"AB", 2, 3, 0, 0, 0, 0},
        {textOf(12), 2, 4, 180, 0, 0, 0},
        {"12345678901234567890123", 2, 3, 15, 0, 0, 0},
        {textOf(30), 3, 3, 90, 0.8, 4, 0},
        {textOf(36) + "42", 4, 2.5, 200, 0.6, 3, 0.3},
        {textOf(60), 6, 3, 337, 0, 6, 0},
        {textOf(120), 12, 3, 30, 0.7, 0, 0.4},
        {"Hello, World! \xC3\x84\xC3\x96 test 42", 3, 3, 270, 0, 0, 0},
        {textOf(300), 44, 3, 8, 0, 2, 0},
    };
    TestDecoder dec({{decoderParam_CODFenable, 1}});
    for (const Case &c : cases) {
        const SymbolModules &m = codablock(c.data, c.rows);
        ASSERT_EQ(m.rows, c.rows) << c.data;
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = c.module;
        p.angleDeg = c.angle;
        RenderOptions o;
        o.blurSigma = c.blur;
        o.noiseSigma = c.noise;
        o.illumination = c.illumination;
        const GreyImage img = render_symbol(p, o);
        dec.results.clear();
        dec.decode(img);
        ASSERT_EQ(dec.results.size(), 1u) << c.rows << " rows at " << c.angle;
        const Delivered &d = dec.results[0];
        // Characters above 127 arrive as single bytes (Latin-1).
        std::string expected;
        for (size_t i = 0; i < c.data.size(); ++i) {
            const auto b = static_cast<unsigned char>(c.data[i]);
            if (b == 0xC3 && i + 1 < c.data.size()) {
                expected += static_cast<char>(static_cast<unsigned char>(c.data[++i]) + 0x40);
            } else {
                expected += c.data[i];
            }
        }
        EXPECT_EQ(d.text, expected) << c.rows << " rows at " << c.angle;
        EXPECT_EQ(d.symbology, 0u);
        EXPECT_EQ(d.symbologyEx, kCodablockEx);
        EXPECT_EQ(d.aimSymbology, 'O');
        EXPECT_EQ(d.aimModifier, '4');
    }
}

// The reader handed row `start` (read first as a Code 128 row inside its
// own quadrilateral) delivers every row in order.
TEST(Codablock, StartsOnAnyRow) {
    const std::string data = textOf(64) + "7";
    const int rows = 6;
    const SymbolModules &m = codablock(data, rows);
    ASSERT_EQ(m.rows, rows);
    for (double angle : {0.0, 123.0}) {
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 3;
        p.angleDeg = angle;
        RenderOptions o;
        const GreyImage img = render_symbol(p, o);
        for (int start = 0; start < rows; ++start) {
            TestDecoder dec({{decoderParam_CODFenable, 1}});
            DecoderContext *ctx = dec.prepare(img);
            const double v0 = kRowHeight * start + 3, v1 = kRowHeight * start + 7;
            const Point2 q[4] = {
                render_map_point(p, o, img.width, img.height, 0, v0),
                render_map_point(p, o, img.width, img.height, m.cols, v0),
                render_map_point(p, o, img.width, img.height, m.cols, v1),
                render_map_point(p, o, img.width, img.height, 0, v1),
            };
            int32_t corners[8];
            for (int k = 0; k < 4; ++k) {
                ctx->result.corners[k][0] = corners[2 * k] =
                    static_cast<int32_t>(std::lround(q[k].x));
                ctx->result.corners[k][1] = corners[2 * k + 1] =
                    static_cast<int32_t>(std::lround(q[k].y));
            }
            ctx->linear.samplingStep = 1;
            // What the line path leaves for a Code 128 row of 3 px modules.
            ctx->linear.moduleEstimate = ctx->linear.farModuleEstimate = 30;
            ctx->linear.charWidthEstimate = 11 * 30;
            ctx->linear.locatorId = LinCode128;
            ASSERT_EQ(cd1dcd00(ctx), 0) << "row " << start << " at " << angle;
            ASSERT_EQ(ctx->linear.codablockRowStart, 103);
            EXPECT_EQ(cdbodc00(ctx, corners, 1), 0) << "row " << start << " at " << angle;
            const DecodeResult &r = ctx->result;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data), r.dataLength), data)
                << "row " << start << " at " << angle;
            EXPECT_EQ(r.symbologyEx, kCodablockEx);
            EXPECT_EQ(r.aimSymbology, 'O');
            // Other modes leave the Code 128 row as it is.
            EXPECT_EQ(cdbodc00(ctx, corners, 0), 0);
        }
    }
}

// A row painted over: the symbol cannot be completed, and none of its rows
// may come out as Code 128 either.
TEST(Codablock, MissingRowGivesNothing) {
    const std::string data = textOf(50);
    const SymbolModules &m = codablock(data, 5);
    ASSERT_EQ(m.rows, 5);
    for (int hidden : {0, 2, 4}) {
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 3;
        RenderOptions o;
        const GreyImage plain = render_symbol(p, o);
        const double v0 = kRowHeight * hidden, v1 = v0 + kRowHeight;
        Occlusion occ;
        const double u[4] = {-2, m.cols + 2.0, m.cols + 2.0, -2}, v[4] = {v0, v0, v1, v1};
        for (int k = 0; k < 4; ++k)
            occ.polygon.push_back(render_map_point(p, o, plain.width, plain.height, u[k], v[k]));
        occ.level = 225;
        o.occlusions.push_back(occ);
        const GreyImage img = render_symbol(p, o);
        TestDecoder dec({{decoderParam_CODFenable, 1}});
        dec.decode(img);
        EXPECT_TRUE(dec.results.empty())
            << "row " << hidden << " hidden: " << (dec.results.empty() ? "" : dec.results[0].text);
    }
}

} // namespace
