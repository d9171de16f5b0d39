// The grading re-decode on binary grid images painted module by module at
// nine pixels a module: the symbol's borders probed and settled, a Data
// Matrix's module grid measured along its clock tracks, a QR Code's or
// Micro QR's from its finders and timing patterns, the modules sampled at
// the centres found and decoded again (no correction spent where every
// module is read right); the delivered result is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/context.h"
#include "kxd.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"
#include "verify/grade2d.h"
#include "verify/grade2d_run.h"

namespace {

using gridgrade::GradeRun;
using gridgrade::kModuleQ;
using gridgrade::redecodeGridImage;

// A binary grid image `size` pixels square: the symbol's module (row,
// column) covers the 9 x 9 pixels from (origin + 9 column, origin + 9 row),
// 0 dark, 255 light, the rest light; `dark` says what each module is.
template <typename Dark>
GreyImage paintGrid(int columns, int rows, int origin, int size, Dark dark) {
    GreyImage img;
    img.width = size;
    img.height = size;
    img.pixels.assign(static_cast<size_t>(size) * static_cast<size_t>(size), 255);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (dark(r, c))
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 9; ++x)
                        img.at(origin + 9 * c + x, origin + 9 * r + y) = 0;
    return img;
}

// One re-decode of a painted grid image through a decoder's context, with
// a sentinel in the delivered result.
struct Redecode {
    TestDecoder dec;
    DecoderContext *ctx = nullptr;
    GradeRun g{};
    int32_t block[PASS_WORDS];
    std::vector<uint8_t> scratch = std::vector<uint8_t>(8192);

    Redecode(GreyImage &img, int columns, int rows, uint32_t symbology) {
        EXPECT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, 177, 177), 0);
        ctx = dec.prepare(img);
        std::fill(block, block + PASS_WORDS, -1);
        g.ctx = ctx;
        g.standard = GRADE_STANDARD_ISO;
        g.dataMatrix = symbology == SYM_DATAMATRIX;
        g.micro = symbology == SYM_MICROQR;
        g.columns = columns;
        g.rows = rows;
        g.margin = g.dataMatrix ? 8 : 9;
        g.width = img.width;
        g.height = img.height;
        g.binary = img.pixels.data();
        g.pattern = scratch.data();
        g.scratchBytes = static_cast<int32_t>(scratch.size() / 2);
        g.percent = scratch.data() + g.scratchBytes;
        g.side01 = 90 * columns; // 9 px a module, tenths
        g.side03 = 90 * rows;
        g.version = symbology == SYM_QRCODE ? (columns - 17) / 4 : -1;
        g.block = block;
        ctx->result.dataLength = 3;
        std::memcpy(ctx->result.data, "OLD", 3);
    }
    bool resultKept() const {
        return ctx->result.dataLength == 3 && std::memcmp(ctx->result.data, "OLD", 3) == 0;
    }
};

const std::string kDmText = "GRADE DATA MATRIX";

// A 20 x 20 Data Matrix in its grid image (4 modules of margin, 36
// pixels), and shifted by 3 pixels right and 2 down within it: the outline
// is refined and settled onto the symbol, each clock track found among
// the lines by its run count, and every module sampled within a pixel of
// its centre. The modules read as zint made them, the text decodes with
// no correction spent, the axes measure alike, the quiet-zone band is one
// module wide; the delivered result stays as it was.
TEST(GradeRedecode, DataMatrixGridFromItsClockTracks) {
    const SymbolModules &m = zintSymbol("DATAMATRIX", kDmText, {"--vers=6"});
    ASSERT_EQ(m.cols, 20);
    for (int shift : {0, 3}) {
        SCOPED_TRACE(shift);
        const int origin = 36 + shift;
        GreyImage img =
            paintGrid(m.cols, m.rows, origin, 252, [&](int r, int c) { return m.dark(c, r); });
        Redecode run(img, m.cols, m.rows, SYM_DATAMATRIX);
        ASSERT_EQ(redecodeGridImage(run.g), 0);
        EXPECT_EQ(run.block[PASS_DECODE], 4);
        EXPECT_EQ(run.block[PASS_UNUSED_EC], 100);
        EXPECT_EQ(run.block[PASS_AXIAL], 0);
        EXPECT_LE(run.block[PASS_GRID], 11);
        ASSERT_NE(run.g.centres, nullptr);
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.cols; ++c) {
                const FixPoint p = run.g.centres[r * m.cols + c];
                EXPECT_NEAR(p.x, (origin + 9 * c + 4) * 1024, 1024) << r << ", " << c;
                EXPECT_NEAR(p.y, (origin + 9 * r + 4) * 1024, 1024) << r << ", " << c;
            }
        EXPECT_EQ(run.g.quietWidth, 1);
        ASSERT_NE(run.g.quietCentres, nullptr);
        EXPECT_NEAR(run.g.quietCentres[0].x, (origin - 5) * 1024, 1024);
        EXPECT_NEAR(run.g.quietCentres[0].y, (origin - 5) * 1024, 1024);
        EXPECT_TRUE(run.resultKept());
    }
}

// The clock tracks fail their fit where they hold no dark-light pair near
// the expected length (painted two modules dark, two light): the top track
// gives -5, the right one -6; with both tracks whole but the data blank the
// symbol does not decode, -7. Decode grade 0 each time, and the delivered
// result stays as it was. The data line beside a damaged track is blank,
// so that the track is still the line with most runs.
TEST(GradeRedecode, DataMatrixClockTrackWithoutModulePairsFailsTheFit) {
    const SymbolModules &m = zintSymbol("DATAMATRIX", kDmText, {"--vers=6"});
    const int n = m.cols;
    struct Case {
        const char *name;
        bool top, right, blank;
        int32_t rc;
    };
    const Case cases[] = {
        {"top track in pairs of two", true, false, false, -5},
        {"right track in pairs of two", false, true, false, -6},
        {"data blank", false, false, true, -7},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        GreyImage img = paintGrid(n, n, 36, 252, [&](int r, int c) {
            const bool data = r > 0 && r < n - 1 && c > 0 && c < n - 1;
            if (k.top && r == 0)
                return c == 0 || (c / 2) % 2 == 0;
            if (k.top && r == 1 && data)
                return false;
            if (k.right && c == n - 1)
                return r == n - 1 || ((n - 1 - r) / 2) % 2 == 0;
            if (k.right && c == n - 2 && data)
                return false;
            if (k.blank && data)
                return false;
            return m.dark(c, r);
        });
        Redecode run(img, n, n, SYM_DATAMATRIX);
        EXPECT_EQ(redecodeGridImage(run.g), k.rc);
        EXPECT_EQ(run.block[PASS_DECODE], 0);
        EXPECT_TRUE(run.resultKept());
    }
}

// A QR Code (version 2) and a Micro QR symbol (M2) in their grid images
// (4.5 modules of margin: the symbol from pixel 40): the columns and rows
// come from the finders' element widths and the timing patterns' edges,
// every module sampled within a pixel of its centre, the quiet-zone band 4
// (2) modules wide. With the top-left finder painted solid its probes find
// fewer than five elements and its seven modules take one module's width
// each from the settled side: their centres lie exactly on the grid.
TEST(GradeRedecode, QrGridFromFindersAndTimingPatterns) {
    struct Case {
        const char *name;
        const char *type;
        std::string text;
        std::vector<std::string> zint;
        uint32_t symbology;
        bool solidFinder;
        int quiet;
    };
    const Case cases[] = {
        {"QR 2-M", "QRCODE", "GRADE ME", {"--vers=2", "--secure=2"}, SYM_QRCODE, false, 4},
        {"QR 2-M, solid finder",
         "QRCODE",
         "GRADE ME",
         {"--vers=2", "--secure=2"},
         SYM_QRCODE,
         true,
         4},
        {"Micro QR M2", "MICROQR", "12345", {"--vers=2"}, SYM_MICROQR, false, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const SymbolModules &m = zintSymbol(k.type, k.text, k.zint);
        const int n = m.cols;
        GreyImage img = paintGrid(n, n, 40, (9 + n) * 9, [&](int r, int c) {
            if (k.solidFinder && r < 7 && c < 7)
                return true;
            return m.dark(c, r);
        });
        ASSERT_EQ(img.width, (9 + n) * 9);
        Redecode run(img, n, n, k.symbology);
        ASSERT_EQ(redecodeGridImage(run.g), 0);
        EXPECT_EQ(run.block[PASS_DECODE], 4);
        EXPECT_EQ(run.block[PASS_UNUSED_EC], 100);
        ASSERT_NE(run.g.centres, nullptr);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const FixPoint p = run.g.centres[r * n + c];
                EXPECT_NEAR(p.x, (44 + 9 * c) * 1024, 1024) << r << ", " << c;
                EXPECT_NEAR(p.y, (44 + 9 * r) * 1024, 1024) << r << ", " << c;
            }
        if (k.solidFinder)
            for (int i = 0; i < 7; ++i) {
                EXPECT_EQ(run.g.centres[i].x, 44 * 1024 + i * kModuleQ) << i;
                EXPECT_EQ(run.g.centres[i * n].y, 44 * 1024 + i * kModuleQ) << i;
            }
        EXPECT_EQ(run.g.quietWidth, k.quiet);
        EXPECT_TRUE(run.resultKept());
    }
}

// The grid-image border probes move an outline 36 pixels in from every
// side onto a symbol painted 3 pixels further right and 2 further down:
// each corner within a pixel of the symbol's (its outer pixel edges). A
// blank image fails at the first side, corners unchanged.
TEST(GradeRedecode, GridImageBorderProbesFindTheSymbolsSides) {
    const SymbolModules &m = zintSymbol("DATAMATRIX", kDmText, {"--vers=6"});
    for (bool blank : {false, true}) {
        SCOPED_TRACE(blank);
        GreyImage img = paintGrid(m.cols, m.rows, 36, 252,
                                  [&](int r, int c) { return !blank && m.dark(c, r); });
        // Shifted: 3 columns of margin moved from the right to the left, 2
        // rows from the bottom to the top.
        GreyImage shifted = img;
        std::fill(shifted.pixels.begin(), shifted.pixels.end(), uint8_t{255});
        for (int y = 0; y + 2 < img.height; ++y)
            for (int x = 0; x + 3 < img.width; ++x)
                shifted.at(x + 3, y + 2) = img.at(x, y);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(shifted);
        ASSERT_NE(ctx, nullptr);
        const int32_t lo = 36 * 1024, hi = (36 + 9 * 20) * 1024;
        FixPoint q[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
        const FixPoint given[4] = {q[0], q[1], q[2], q[3]};
        const int32_t rc = refineSymbolBorders(ctx, q, m.cols, m.rows, 1, 0);
        if (blank) {
            EXPECT_EQ(rc, -1);
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(q[k].x == given[k].x && q[k].y == given[k].y) << k;
            continue;
        }
        ASSERT_EQ(rc, 0);
        // The symbol's outer pixel edges: x 38.5 .. 218.5, y 37.5 .. 217.5
        // (pixel centres at whole pixels).
        const double xs[4] = {38.5, 218.5, 218.5, 38.5}, ys[4] = {37.5, 37.5, 217.5, 217.5};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(q[k].x / 1024.0, xs[k], 1.0) << k;
            EXPECT_NEAR(q[k].y / 1024.0, ys[k], 1.0) << k;
        }
    }
}

} // namespace
