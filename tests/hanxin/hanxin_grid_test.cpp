// The Han Xin grid decoder on zint's module matrices: versions, levels,
// masks and data modes, damaged function information, wrong sizes, the
// bounded data field, and random matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/context.h"
#include "kxd.h"
#include "hanxin/hanxin_internal.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"

namespace {

// Loads zint's modules into the module matrix; the size.
int load(DecoderContext *ctx, const SymbolModules &m) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    mm.rows = mm.columns = m.cols;
    for (int k = 0; k < m.cols * m.rows; ++k)
        mm.modules[k] = m.cells[k];
    return m.cols;
}

std::string text(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

GreyImage blank() {
    GreyImage img;
    img.width = img.height = 64;
    img.pixels.assign(64 * 64, 200);
    return img;
}

TEST(HanXinGrid, VersionsLevelsAndMasks) {
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(blank());
    for (int vers : {1, 3, 4, 11, 20, 40, 84})
        for (int secure = 1; secure <= 4; ++secure) {
            const int mask = (vers + secure) % 4;
            std::string data = "HX" + std::to_string(vers) + "L" + std::to_string(secure);
            if (vers > 10)
                data += " 0123456789 Han Xin abc";
            SCOPED_TRACE(testing::Message() << "version " << vers << " level " << secure);
            const SymbolModules &m =
                zintSymbol("HANXIN", data,
                           {"--vers=" + std::to_string(vers), "--secure=" + std::to_string(secure),
                            "--mask=" + std::to_string(mask)},
                           1);
            ASSERT_EQ(load(ctx, m), 2 * vers + 21);
            int32_t flags = -1;
            ASSERT_EQ(dcdhgd00(ctx, &flags), 0);
            EXPECT_EQ(text(ctx), data);
            EXPECT_EQ(flags, 0);
        }
}

} // namespace

namespace {

struct ModeCase {
    const char *name;
    std::string data;
    std::vector<std::string> args;
    std::string bytes;
    int32_t eci;
};

// The data modes: numeric (groups cut short by their terminator), both
// text submodes, binary, the two Chinese regions, double-byte, four-byte
// and ECI with and without the designator in the data.
TEST(HanXinGrid, DataModes) {
    const std::vector<ModeCase> cases = {
        {"numeric", "12345678", {}, "12345678", 0},
        {"numeric one left", "1234567", {}, "1234567", 0},
        {"text", "Text mode: a-b, c.d!", {}, "Text mode: a-b, c.d!", 0},
        {"binary",
         "\\x00\\x80\\xFF\\\\",
         {"--esc", "--binary"},
         std::string("\x00\x80\xff\\", 4),
         0},
        {"region 1", "\xe6\xb1\x89\xe5\xad\x97", {}, "\xba\xba\xd7\xd6", 0},
        {"double-byte", "\xe4\xb8\x82", {}, "\x81\x40", 0},
        {"four-byte", "\xe3\x90\x80", {}, "\x81\x39\xee\x39", 0},
        {"ECI 26", "caf\xc3\xa9 \\", {"--eci=26"}, "caf\xc3\xa9 \\\\", 1},
    };
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(blank());
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.name);
        load(ctx, zintSymbol("HANXIN", c.data, c.args, 1));
        int32_t flags = 0;
        ASSERT_EQ(dcdhgd00(ctx, &flags), 0);
        EXPECT_EQ(text(ctx), c.bytes);
        EXPECT_EQ((flags & HX_FLAG_ECI) != 0, c.eci != 0);
    }
    // With the designators transmitted the ECI number leads the data.
    ctx->active.activeTransmitOptions |= 0x10000u;
    load(ctx, zintSymbol("HANXIN", "caf\xc3\xa9", {"--eci=26"}, 1));
    int32_t flags = 0;
    ASSERT_EQ(dcdhgd00(ctx, &flags), 0);
    EXPECT_EQ(text(ctx), "\\000026caf\xc3\xa9");
    ctx->active.activeTransmitOptions &= ~0x10000u;
}

// One corner's function information destroyed still decodes from the
// other copy; both copies destroyed, a size the function information
// disagrees with, or a size outside the range fail.
TEST(HanXinGrid, FunctionInformationAndSizes) {
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(blank());
    const SymbolModules &m = zintSymbol("HANXIN", "Function information", {"--vers=6"}, 1);
    const int n = m.cols;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    struct Damage {
        const char *name;
        int row0, col0, rows, cols; // inverted, and the same seen from
        bool alsoOpposite;          // the opposite corner
        int32_t expect;
    } cases[] = {
        {"top-left corner", 0, 0, 9, 9, false, 0},
        {"top-right corner", 0, n - 9, 9, 9, false, 0},
        {"bottom-right corner", n - 9, n - 9, 9, 9, false, 0},
        {"top-left and bottom-right", 0, 0, 9, 9, true, -1},
    };
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.name);
        load(ctx, m);
        for (int r = d.row0; r < d.row0 + d.rows; ++r)
            for (int c = d.col0; c < d.col0 + d.cols; ++c) {
                if ((r == 8 || c == 8 || r == n - 9 || c == n - 9)) {
                    mm.modules[r * n + c] ^= 1;
                    if (d.alsoOpposite)
                        mm.modules[(n - 1 - r) * n + (n - 1 - c)] ^= 1;
                }
            }
        int32_t flags = 0;
        const int32_t r = dcdhgd00(ctx, &flags);
        EXPECT_EQ(r, d.expect);
        if (d.expect == 0) {
            EXPECT_EQ(text(ctx), "Function information");
        }
    }
    // A version-6 matrix read as 33 x 33: the version disagrees.
    load(ctx, m);
    std::vector<uint8_t> copy(mm.modules, mm.modules + n * n);
    mm.rows = mm.columns = n + 2;
    for (int r = 0; r < n + 2; ++r)
        for (int c = 0; c < n + 2; ++c)
            mm.modules[r * (n + 2) + c] = r < n && c < n ? copy[r * n + c] : 0;
    int32_t flags = 0;
    EXPECT_EQ(dcdhgd00(ctx, &flags), -1);
    for (int size : {21, 22, 24, 190, 191, 0}) {
        mm.rows = mm.columns = size;
        EXPECT_EQ(dcdhgd00(ctx, &flags), -2) << size;
    }
    mm.rows = 33;
    mm.columns = 35;
    EXPECT_EQ(dcdhgd00(ctx, &flags), -2);
}

// Version 84 holds more digits than the result's data field: the decode
// fails instead of writing past it.
TEST(HanXinGrid, DataBeyondTheResultFieldFails) {
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(blank());
    std::string digits;
    for (int k = 0; digits.size() < 7700; ++k)
        digits += std::to_string(k % 10);
    load(ctx, zintSymbol("HANXIN", digits, {"--vers=84", "--secure=1"}, 1));
    int32_t flags = 0;
    EXPECT_EQ(dcdhgd00(ctx, &flags), -4);
    EXPECT_EQ(ctx->result.dataLength, 0);
    // 7,000 digits still fit.
    load(ctx, zintSymbol("HANXIN", digits.substr(0, 7000), {"--vers=84", "--secure=1"}, 1));
    ASSERT_EQ(dcdhgd00(ctx, &flags), 0);
    EXPECT_EQ(text(ctx), digits.substr(0, 7000));
}

// Random matrices of every odd size, and zint matrices with random flips:
// no fault; a flipped symbol decodes to its text or fails.
TEST(HanXinGrid, RandomMatrices) {
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(blank());
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    std::mt19937 rng(45);
    for (int n = 23; n <= 189; n += 2) {
        mm.rows = mm.columns = n;
        for (int k = 0; k < n * n; ++k)
            mm.modules[k] = static_cast<uint8_t>(rng() & 1);
        int32_t flags = 0;
        const int32_t r = dcdhgd00(ctx, &flags);
        EXPECT_NE(r, 0) << n;
    }
    for (int vers : {2, 9, 25}) {
        const std::string data = "Flipped modules " + std::to_string(vers);
        const SymbolModules &m = zintSymbol("HANXIN", data, {"--vers=" + std::to_string(vers)}, 1);
        for (int iter = 0; iter < 40; ++iter) {
            load(ctx, m);
            const int flips = 1 + static_cast<int>(rng() % 60);
            for (int f = 0; f < flips; ++f)
                mm.modules[rng() % (m.cols * m.cols)] ^= 1;
            int32_t flags = 0;
            if (dcdhgd00(ctx, &flags) == 0) {
                EXPECT_EQ(text(ctx), data);
            }
        }
    }
}

} // namespace

namespace {

// Centre of corner module k (top-left first, clockwise) in the decoder's
// pixel convention.
Point2 cornerModule(const RenderedSymbol &t, int n, int k) {
    const double u = (k == 1 || k == 2) ? (n - 0.5) / n : 0.5 / n;
    const double v = k >= 2 ? (n - 0.5) / n : 0.5 / n;
    const auto &c = t.corners;
    return Point2{c[0].x * (1 - u) * (1 - v) + c[1].x * u * (1 - v) + c[2].x * u * v +
                      c[3].x * (1 - u) * v - 0.5,
                  c[0].y * (1 - u) * (1 - v) + c[1].y * u * (1 - v) + c[2].y * u * v +
                      c[3].y * (1 - u) * v - 0.5};
}

// Rendered symbols through the whole decoder: versions, levels and masks
// at 3 to 4 px/module and several angles; "]h0" (and "]h1" with an ECI),
// the exact text and the corners on the corner modules.
TEST(HanXinImage, VersionsAtAngles) {
    struct Case {
        int vers, secure, mask;
        double module, angle;
        std::vector<std::string> extra;
        int modifier;
    } cases[] = {
        {1, 1, 0, 4, 15, {}, '0'},    {1, 4, 3, 3.5, 200, {}, '0'},
        {3, 2, 1, 3, 80, {}, '0'},    {4, 3, 2, 4, 30, {}, '0'},
        {4, 1, 0, 3.5, 280, {}, '0'}, {20, 4, 3, 3, 10, {}, '0'},
        {20, 2, 1, 4, 190, {}, '0'},  {40, 1, 2, 3, 25, {}, '0'},
        {84, 1, 0, 4, 0, {}, '0'},    {9, 1, 1, 4, 20, {"--eci=26"}, '1'},
    };
    TestDecoder dec({{decoderParam_HAXNenable, 1}});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.vers << " level " << c.secure << " mask "
                                        << c.mask << ", " << c.angle << " degrees");
        std::string data = "HX" + std::to_string(c.vers);
        if (c.vers >= 9)
            data += " read from an image 0123456789";
        std::vector<std::string> args = {"--vers=" + std::to_string(c.vers),
                                         "--secure=" + std::to_string(c.secure),
                                         "--mask=" + std::to_string(c.mask)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const SymbolModules &m = zintSymbol("HANXIN", data, args, 1);
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = c.module;
        p.angleDeg = c.angle;
        p.quietZone = 5;
        RenderOptions o;
        o.supersample = 4;
        o.noiseSigma = 4;
        o.blurSigma = 0.4;
        RenderedSymbol truth;
        dec.decode(render_symbol(p, o, &truth));
        ASSERT_EQ(dec.results.size(), 1u);
        const Delivered &d = dec.results[0];
        EXPECT_EQ(d.text, data);
        EXPECT_EQ(d.aimSymbology, 'h');
        EXPECT_EQ(d.aimModifier, c.modifier);
        double worst = 0;
        for (int k = 0; k < 4; ++k) {
            const Point2 t = cornerModule(truth, m.cols, k);
            worst = std::max(worst, std::hypot(d.corners[k][0] - t.x, d.corners[k][1] - t.y));
        }
        EXPECT_LE(worst, 1.0);
    }
}

} // namespace
