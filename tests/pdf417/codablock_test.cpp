// Codablock F on rendered zint symbols: whole images through the decoder
// (row counts, module sizes, angles, blur, noise, lighting; both forms of
// the check characters), the reader started on any row, and a symbol with
// a row painted over that must give nothing at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/context.h"
#include "kxd_properties.h"
#include "linear/code128.h"
#include "linear/engine.h"
#include "render.h"
#include "stacked/stacked_api.h"
#include "support/decoder_harness.h"
#include "stacked_shots.h"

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

// Read rates over module size, angle, tilt, blur and noise: a floor per
// module size, every read delivered once, and nothing but the exact text
// anywhere.
TEST(Codablock, ReadRateFloorAndNoMisread) {
    const std::string data = textOf(40);
    const SymbolModules &m = codablock(data, 5);
    struct Floor {
        double module;
        int least; // reads of the 12 shots (measured: 12 at every size)
    };
    const Floor floors[] = {{2.5, 11}, {3, 11}, {4, 11}};
    for (const Floor &f : floors) {
        const ShotTally t = tallyStackedShots(m, data, f.module, {{decoderParam_CODFenable, 1}});
        std::printf("%s %.1f px %2d/%2d\n", "Codablock F", f.module, t.reads, t.shots);
        EXPECT_GE(t.reads, f.least) << f.module << " px";
        EXPECT_EQ(t.repeats, 0) << f.module << " px";
        EXPECT_EQ(t.misreads, 0) << f.module << " px";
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

// The rows found one after the other by edge probes: rows 13 modules high,
// read by a pass from the whole symbol's corners or from one row's, give
// the text and the symbol's outline from the first and last rows' fitted
// boundaries (two modules beyond the rows' ends). A pass may go on from
// row 0 only towards higher rows.
TEST(Codablock, RowsFoundByTheEdgeWalk) {
    const std::string data = textOf(44) + "9";
    SymbolModules m = codablock(data, 5);
    ASSERT_EQ(m.rows, 5);
    m.rowHeights.assign(5, 13.0);
    const double height = m.height();
    for (double angle : {0.0, 20.0, 200.0}) {
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 3;
        p.angleDeg = angle;
        RenderOptions o;
        const GreyImage img = render_symbol(p, o);
        auto at = [&](double u, double v) {
            return render_map_point(p, o, img.width, img.height, u, v);
        };
        struct Case {
            double v0, v1; // the seed quadrilateral's rows (module rows)
            int32_t pass;
            int32_t code;
            bool turned = true; // also read turned by 20 degrees
        };
        const Case cases[] = {
            {0, height, 3, 0}, // from the first row down
            {0, height, 1, 0}, // from the last row up
            {2, 11, 1, -1},    // row 0 given: a pass towards row 0 stops
            {2, 11, 0, 0},     // row 0 given, on to the last row
            // A middle row: up to row 0, then down. Turned by 20 degrees the
            // walk up loses row 0 (too few boundary pairs there).
            {28, 37, 2, 0, false},
        };
        for (const Case &c : cases) {
            if (angle == 20.0 && !c.turned)
                continue;
            TestDecoder dec({{decoderParam_CODFenable, 1}});
            DecoderContext *ctx = dec.prepare(img);
            const Point2 q[4] = {at(0, c.v0), at(m.cols, c.v0), at(m.cols, c.v1), at(0, c.v1)};
            int32_t corners[8];
            for (int k = 0; k < 4; ++k) {
                corners[2 * k] = static_cast<int32_t>(std::lround(q[k].x));
                corners[2 * k + 1] = static_cast<int32_t>(std::lround(q[k].y));
            }
            ctx->linear.samplingStep = 1;
            ctx->linear.moduleEstimate = ctx->linear.farModuleEstimate = 30;
            ctx->linear.locatorId = LinCode128;
            const int32_t got = scanCodablockRows(ctx, corners, c.pass, 1);
            EXPECT_EQ(got, c.code) << "pass " << c.pass << " rows " << c.v0 << " at " << angle;
            if (got != 0 || c.code != 0)
                continue;
            const DecodeResult &r = ctx->result;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data), r.dataLength), data);
            EXPECT_EQ(r.symbologyEx, kCodablockEx);
            const Point2 outline[4] = {at(-2, 0), at(m.cols + 2, 0), at(m.cols + 2, height),
                                       at(-2, height)};
            for (int k = 0; k < 4; ++k)
                EXPECT_LT(
                    std::hypot(r.corners[k][0] - outline[k].x, r.corners[k][1] - outline[k].y), 2.0)
                    << "corner " << k << ", pass " << c.pass << " at " << angle;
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

// A Codablock F symbol put together from Code 128 characters: each row is
// Start A, Code B, the row indicator, the given values, the row's check
// character and the stop; the rows must have equal length.
SymbolModules buildCodablock(const std::vector<std::vector<int32_t>> &rows) {
    SymbolModules m;
    const int count = static_cast<int>(rows.size());
    std::vector<std::vector<uint8_t>> lines;
    for (int i = 0; i < count; ++i) {
        const int32_t indicator = i == 0 ? count + 62 : (i <= 5 ? i + 10 : i + 20);
        std::vector<int32_t> values = {kCode128StartA, 100, indicator};
        values.insert(values.end(), rows[static_cast<size_t>(i)].begin(),
                      rows[static_cast<size_t>(i)].end());
        int32_t sum = values[0];
        for (size_t k = 1; k < values.size(); ++k)
            sum += static_cast<int32_t>(k) * values[k];
        values.push_back(sum % 103);
        values.push_back(kCode128Stop);
        std::vector<uint8_t> line;
        for (int32_t v : values) {
            std::string pattern = code128Patterns[v];
            if (v == kCode128Stop)
                pattern += "2";
            for (size_t e = 0; e < pattern.size(); ++e)
                line.insert(line.end(), static_cast<size_t>(pattern[e] - '0'), e % 2 == 0 ? 1 : 0);
        }
        lines.push_back(line);
    }
    m.cols = static_cast<int>(lines[0].size());
    m.rows = count;
    for (const auto &line : lines) {
        EXPECT_EQ(static_cast<int>(line.size()), m.cols);
        m.cells.insert(m.cells.end(), line.begin(), line.end());
    }
    m.rowHeights.assign(static_cast<size_t>(count), kRowHeight);
    return m;
}

// Character form of a symbol check value (a Code B value follows as c - 32).
int32_t checkForm(int32_t v) {
    return v < 32 ? v + 96 : (v < 48 ? v : v + 10);
}

// FNC1 first in row 0 marks GS1 data (modifier 5) and is dropped; FNC1 first
// in a later row is a field separator and stays as GS. A wrong check
// character gives nothing.
TEST(Codablock, Fnc1AtTheStartOfARow) {
    constexpr int32_t kFnc1 = 102;
    auto b = [](char c) { return static_cast<int32_t>(c) - 32; };
    const std::string text = std::string("ABC") + '\x1D' + "DEF" + "GH";
    uint32_t k1 = 0, k2 = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<uint32_t>(static_cast<unsigned char>(text[k]));
        k1 = (k1 + c * static_cast<uint32_t>(k + 1)) % 86u;
        k2 = (k2 + c * static_cast<uint32_t>(k)) % 86u;
    }
    const SymbolModules m = buildCodablock({
        {kFnc1, b('A'), b('B'), b('C')},
        {kFnc1, b('D'), b('E'), b('F')},
        {b('G'), b('H'), checkForm(static_cast<int32_t>(k1)) - 32,
         checkForm(static_cast<int32_t>(k2)) - 32},
    });
    for (double angle : {0.0, 190.0}) {
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 3;
        p.angleDeg = angle;
        const GreyImage img = render_symbol(p, RenderOptions{});
        TestDecoder dec({{decoderParam_CODFenable, 1}});
        dec.decode(img);
        ASSERT_EQ(dec.results.size(), 1u) << angle;
        EXPECT_EQ(dec.results[0].text, text) << angle;
        EXPECT_EQ(dec.results[0].symbologyEx, kCodablockEx);
        EXPECT_EQ(dec.results[0].aimModifier, '5');
    }
    // The same rows with the second check character one off: nothing.
    const SymbolModules bad = buildCodablock({
        {kFnc1, b('A'), b('B'), b('C')},
        {kFnc1, b('D'), b('E'), b('F')},
        {b('G'), b('H'), checkForm(static_cast<int32_t>(k1)) - 32,
         checkForm(static_cast<int32_t>((k2 + 1) % 86u)) - 32},
    });
    SymbolPlacement p;
    p.modules = &bad;
    p.moduleSize = 3;
    TestDecoder dec({{decoderParam_CODFenable, 1}});
    dec.decode(render_symbol(p, RenderOptions{}));
    EXPECT_TRUE(dec.results.empty());
}

} // namespace
