// DotCode lattice search on binary windows drawn here, the rectangle rules
// of the sampler, the lattice growth's limits, and fuzzing of the decoder
// and the lattice search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "cellgrid/dotcode.h"
#include "frame/candidate_map.h"
#include "frame/context.h"
#include "support/context.h"

namespace {

// A binary window with discs of the given radius at lattice points
// origin + i u + j v (whole lattice, both parities).
struct DotWindow {
    int width = 200, height = 200;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(200 * 200, 0);
    void disc(double cx, double cy, double r) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    pixels[static_cast<size_t>(y * width + x)] = 255;
    }
    void lattice(double ux, double uy, double vx, double vy, double r) {
        for (int i = -20; i <= 20; ++i)
            for (int j = -20; j <= 20; ++j) {
                const double x = 100 + i * ux + j * vx, y = 100 + i * uy + j * vy;
                if (x > -5 && y > -5 && x < width + 5 && y < height + 5)
                    disc(x, y, r);
            }
    }
};

int32_t search(DecoderContext *ctx, DotWindow &w, int32_t dotSize, int32_t vectors[4],
               int32_t start[2]) {
    return lctdgjo0(ctx, vectors, start, 100, 100, 0, 0, w.pixels.data(), w.width, w.height,
                    dotSize);
}

TEST(DotCodeLattice, DiagonalLatticeGivesItsTwoVectors) {
    auto ctx = zeroedContext();
    for (double angle : {0.0, 20.0, 45.0, 70.0}) {
        DotWindow w;
        const double a = angle * M_PI / 180, pitch = 9;
        // Diagonal neighbours at pitch * sqrt(2), 90 degrees apart.
        w.lattice(pitch * std::cos(a), pitch * std::sin(a), -pitch * std::sin(a),
                  pitch * std::cos(a), 2.6);
        int32_t v[4] = {}, s[2] = {};
        ASSERT_EQ(search(ctx.get(), w, 5, v, s), 0) << angle;
        EXPECT_NEAR(std::hypot(v[0], v[1]) / 1024.0, pitch, 1.0) << angle;
        EXPECT_NEAR(std::hypot(v[2], v[3]) / 1024.0, pitch, 1.0) << angle;
        // Both point upwards, A to the right of B.
        EXPECT_LE(v[1], 0);
        EXPECT_LE(v[3], 0);
        EXPECT_GE(static_cast<int64_t>(v[2]) * v[1] - static_cast<int64_t>(v[0]) * v[3], 0);
        EXPECT_NEAR(s[0], 100, 3);
        EXPECT_NEAR(s[1], 100, 3);
    }
}

TEST(DotCodeLattice, RejectedWindows) {
    auto ctx = zeroedContext();
    int32_t v[4], s[2];
    // Directions 50 degrees apart fail the 60-degree check.
    {
        DotWindow w;
        const double a = 50 * M_PI / 180;
        w.lattice(10, 0, 10 * std::cos(a), 10 * std::sin(a), 2.6);
        EXPECT_EQ(search(ctx.get(), w, 5, v, s), -1);
    }
    // A seed blob of four pixels.
    {
        DotWindow w;
        for (int k : {0, 1, 200, 201})
            w.pixels[static_cast<size_t>(100 * 200 + 100 + k)] = 255;
        EXPECT_EQ(search(ctx.get(), w, 5, v, s), -1);
    }
    // A seed blob 26 pixels wide: a neighbour radius of 104.
    {
        DotWindow w;
        w.disc(100, 100, 12.6);
        w.lattice(40, 0, 0, 40, 12.6);
        EXPECT_EQ(search(ctx.get(), w, 20, v, s), -1);
    }
}

// A node table with dots on every dot position of a rows x columns block
// from (94, 94), positions on a 10-pixel grid.
void fillNodes(DecoderContext *ctx, int rows, int columns) {
    DotCodeState &s = ctx->dotcode;
    std::memset(s.nodes, 0, sizeof s.nodes);
    for (int r = 94; r < 94 + rows; ++r)
        for (int c = 94; c < 94 + columns; ++c) {
            s.nodeX[r][c] = 10 * c;
            s.nodeY[r][c] = 10 * r;
            s.nodes[r][c] = ((r + c) & 1) ? 4 : 12;
        }
}

TEST(DotCodeLattice, RectangleRules) {
    struct Case {
        int rows, columns;
        int orientation, result;
    };
    // 5 x 6 holds too few dots (w * h = 30); 9 x 10 and 10 x 9 sample.
    for (const Case &c : {Case{5, 6, 2, -1}, Case{9, 10, 2, 1}, Case{10, 9, 0, 1},
                          Case{10, 10, -1, -1}, Case{3, 30, 2, -1}}) {
        auto ctx = zeroedContext();
        fillNodes(ctx.get(), c.rows, c.columns);
        DotRect r{94, 94 + c.columns - 1, 94, 94 + c.rows - 1, 0};
        EXPECT_EQ(dotOrientation(r), c.orientation) << c.rows << "x" << c.columns;
        r.orientation = c.orientation < 0 ? 0 : c.orientation;
        int32_t corners[8];
        EXPECT_EQ(sampleDotGrid(ctx.get(), r, 0, corners), c.result) << c.rows << "x" << c.columns;
        if (c.result == 1) {
            EXPECT_EQ(ctx->dotcode.sampleEven * ctx->dotcode.sampleOdd, c.rows * c.columns);
            // Corner 0 half a node step outside the top-left node.
            const int32_t tl[2] = {corners[0], corners[1]};
            const bool sideLeft = c.orientation == 2;
            const int32_t expectX = sideLeft ? 10 * 94 - 5 : 10 * 94 - 5;
            const int32_t expectY = sideLeft ? 10 * (94 + c.rows - 1) + 5 : 10 * 94 - 5;
            EXPECT_NEAR(tl[0], expectX * 1024, 1024);
            EXPECT_NEAR(tl[1], expectY * 1024, 1024);
        }
    }
}

// A grey image of dark discs on a square-diagonal lattice of the given
// pitch, as the context's image; the lattice turned by `degrees` about
// (cx, cy), and dots only left of column `fieldRight` when that is given.
struct DotImage {
    int width, height;
    std::vector<uint8_t> pixels;
    DotImage(int w, int h, double pitch, double radius, int cx, int cy, double degrees = 0,
             int fieldRight = -1)
        : width(w), height(h), pixels(static_cast<size_t>(w * h), 220) {
        const double a = degrees * 3.14159265358979 / 180, ca = std::cos(a), sa = std::sin(a);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < (fieldRight < 0 ? w : fieldRight); ++x) {
                const double u = (ca * (x - cx) + sa * (y - cy)) / pitch;
                const double v = (-sa * (x - cx) + ca * (y - cy)) / pitch;
                const double ru = std::round(u), rv = std::round(v);
                if ((static_cast<long>(ru + rv) & 1) != 0)
                    continue;
                const double d = std::hypot((u - ru) * pitch, (v - rv) * pitch);
                if (d <= radius)
                    pixels[static_cast<size_t>(y * w + x)] = 30;
            }
    }
    void describe(DecoderContext *ctx) {
        ImageDesc &im = ctx->settings.image;
        im.pixels = pixels.data();
        im.width = width;
        im.height = height;
        im.lineDelta = width;
    }
};

TEST(DotCodeLattice, GrowthBeyondTheNodeTableFails) {
    // A dot field far wider than 93 node steps on either side of the start:
    // the growth reaches node column 187 and the whole fit fails.
    auto ctx = zeroedContext();
    DotImage img(1100, 60, 5, 1.8, 550, 30);
    img.describe(ctx.get());
    ctx->dotcode.dotPolarity = 1;
    const int32_t vectors[4] = {5 * 1024, -5 * 1024, -5 * 1024, -5 * 1024};
    EXPECT_EQ(lctdlas0(ctx.get(), vectors, 550, 30, 4), -1);
    bool edge = false;
    for (int r = 0; r < kDotNodes; ++r)
        edge = edge || (ctx->dotcode.nodes[r][186] & 4) != 0 || (ctx->dotcode.nodes[r][0] & 4) != 0;
    EXPECT_TRUE(edge);
    // The same field 60 node steps wide grows and finds no symbol.
    auto small = zeroedContext();
    DotImage narrow(300, 60, 5, 1.8, 150, 30);
    narrow.describe(small.get());
    small->dotcode.dotPolarity = 1;
    EXPECT_EQ(lctdlas0(small.get(), vectors, 150, 30, 4), -1);
    int dots = 0;
    for (int r = 0; r < kDotNodes; ++r)
        for (int c = 0; c < kDotNodes; ++c)
            dots += (small->dotcode.nodes[r][c] & 8) != 0;
    EXPECT_GT(dots, 200);
}

// Dots of the node table: on the nodes whose row and column sum to an even
// number (the byte right of each holds the dot's size).
int grownDots(const DecoderContext *ctx) {
    int dots = 0;
    for (int r = 0; r < kDotNodes; ++r)
        for (int c = r & 1; c < kDotNodes; c += 2)
            dots += (ctx->dotcode.nodes[r][c] & 8) != 0;
    return dots;
}

// The box of the grown dots' positions (pixels).
struct DotBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

DotBox grownBox(const DecoderContext *ctx) {
    DotBox b;
    for (int r = 0; r < kDotNodes; ++r)
        for (int c = r & 1; c < kDotNodes; c += 2)
            if (ctx->dotcode.nodes[r][c] & 8) {
                b.left = std::min(b.left, ctx->dotcode.nodeX[r][c]);
                b.right = std::max(b.right, ctx->dotcode.nodeX[r][c]);
                b.top = std::min(b.top, ctx->dotcode.nodeY[r][c]);
                b.bottom = std::max(b.bottom, ctx->dotcode.nodeY[r][c]);
            }
    return b;
}

TEST(DotCodeLattice, AFieldPastTheDotBoxLimitStopsThereAndClosesItsArea) {
    // A display-like field of some 3000 dots: no symbol holds more than 999
    // dots, so the growth ends as the 1000th is found, and the search's map
    // closes to the route the cells of the grown dots and the cells lying
    // wholly inside the area they span (the field's rows run along the
    // image axes here, so that area is the box of their positions).
    auto ctx = zeroedContext();
    DotImage img(400, 400, 5, 1.8, 200, 200);
    img.describe(ctx.get());
    ctx->dotcode.dotPolarity = 1;
    const int32_t vectors[4] = {5 * 1024, -5 * 1024, -5 * 1024, -5 * 1024};
    EXPECT_EQ(lctdlas0(ctx.get(), vectors, 200, 200, 4), -1);
    EXPECT_EQ(grownDots(ctx.get()), 999);
    candidateMap_reset(ctx.get());
    ASSERT_TRUE(dotcode_closeOverflowedLattice(ctx.get(), kRouteDots));
    bool cellHasDot[13][13] = {};
    for (int r = 0; r < kDotNodes; ++r)
        for (int c = 0; c < kDotNodes; ++c)
            if (ctx->dotcode.nodes[r][c] & 8)
                cellHasDot[ctx->dotcode.nodeY[r][c] / 32][ctx->dotcode.nodeX[r][c] / 32] = true;
    const DotBox box = grownBox(ctx.get());
    int closedWithoutDot = 0;
    for (int cy = 0; cy < 13; ++cy)
        for (int cx = 0; cx < 13; ++cx) {
            const int x = 32 * cx + 16 > 399 ? 399 : 32 * cx + 16;
            const int y = 32 * cy + 16 > 399 ? 399 : 32 * cy + 16;
            const bool inBox = 32 * cx >= box.left && 32 * cx + 31 <= box.right &&
                               32 * cy >= box.top && 32 * cy + 31 <= box.bottom;
            // A node off by a pixel moves the box by as much: cells within
            // a pixel of its edges are not examined.
            const bool nearBox = 32 * cx >= box.left - 1 && 32 * cx + 31 <= box.right + 1 &&
                                 32 * cy >= box.top - 1 && 32 * cy + 31 <= box.bottom + 1;
            const bool isOpen = candidateMap_open(ctx.get(), kRouteDots, x, y);
            if (cellHasDot[cy][cx] || inBox) {
                EXPECT_FALSE(isOpen) << "cell " << cx << ", " << cy;
            } else if (!nearBox) {
                EXPECT_TRUE(isOpen) << "cell " << cx << ", " << cy;
            }
            EXPECT_TRUE(candidateMap_open(ctx.get(), kRouteLightDots, x, y));
            closedWithoutDot += !isOpen && !cellHasDot[cy][cx] ? 1 : 0;
        }
    EXPECT_GT(closedWithoutDot, 10); // cells between the grown rows of dots

    // A field of a few hundred dots fails its fit as well, but it could be a
    // damaged symbol: its cells stay open.
    auto small = zeroedContext();
    DotImage narrow(300, 60, 5, 1.8, 150, 30);
    narrow.describe(small.get());
    small->dotcode.dotPolarity = 1;
    EXPECT_EQ(lctdlas0(small.get(), vectors, 150, 30, 4), -1);
    EXPECT_LT(grownDots(small.get()), 999);
    candidateMap_reset(small.get());
    EXPECT_FALSE(dotcode_closeOverflowedLattice(small.get(), kRouteDots));
    EXPECT_TRUE(candidateMap_open(small.get(), kRouteDots, 150, 30));
}

// The display of the two tests below, turned kTurnedFieldAngle degrees on
// the left part of the image: a lattice search from its middle grows past
// the limits, and the pass closes what the overflowed lattice covered.
constexpr int kTurnedFieldAngle = 20;

bool growTurnedField(DecoderContext *ctx, DotImage &img) {
    img.describe(ctx);
    ctx->dotcode.dotPolarity = 1;
    // The lattice's diagonal vectors, turned with it.
    const double a = kTurnedFieldAngle * 3.14159265358979 / 180;
    const double ux = std::cos(a) + std::sin(a), uy = std::sin(a) - std::cos(a);
    const int32_t vectors[4] = {
        static_cast<int32_t>(6 * 1024 * ux), static_cast<int32_t>(6 * 1024 * uy),
        static_cast<int32_t>(6 * 1024 * -uy), static_cast<int32_t>(6 * 1024 * ux)};
    EXPECT_EQ(lctdlas0(ctx, vectors, 300, 350, 5), -1);
    candidateMap_reset(ctx);
    return dotcode_closeOverflowedLattice(ctx, kRouteDots);
}

TEST(DotCodeLattice, ATurnedFieldClosesTheAreaOfItsRowsAndNothingBeyondTheField) {
    // A display turned 20 degrees on the left part of the image, plain
    // ground right of it. The growth runs along a few rows of dots to the
    // edge of the node table; the cells between those rows close as well,
    // and no cell clear of the field does (nor one outside the box of the
    // grown dots, where a field lying along the image axes would end).
    auto ctx = zeroedContext();
    const int fieldRight = 600;
    DotImage img(1000, 700, 6, 2.0, 300, 350, 20, fieldRight);
    ASSERT_TRUE(growTurnedField(ctx.get(), img));
    const CandidateMap &m = ctx->search.candidates;
    std::vector<bool> hasDot(static_cast<size_t>(m.columns * m.rows), false);
    for (int r = 0; r < kDotNodes; ++r)
        for (int c = 0; c < kDotNodes; ++c)
            if (ctx->dotcode.nodes[r][c] & 8)
                hasDot[static_cast<size_t>((ctx->dotcode.nodeY[r][c] >> m.shift) * m.columns +
                                           (ctx->dotcode.nodeX[r][c] >> m.shift))] = true;
    const DotBox box = grownBox(ctx.get());
    int withDot = 0, withoutDot = 0;
    for (int cy = 0; cy < m.rows; ++cy)
        for (int cx = 0; cx < m.columns; ++cx) {
            const int x0 = cx << m.shift, y0 = cy << m.shift, x1 = x0 + (1 << m.shift) - 1,
                      y1 = y0 + (1 << m.shift) - 1;
            if (candidateMap_open(ctx.get(), kRouteDots, x0, y0))
                continue;
            const bool dot = hasDot[static_cast<size_t>(cy * m.columns + cx)];
            (dot ? withDot : withoutDot)++;
            if (!dot) {
                EXPECT_LT(x1, fieldRight) << "cell " << cx << ", " << cy;
                EXPECT_TRUE(x0 >= box.left && x1 <= box.right && y0 >= box.top && y1 <= box.bottom)
                    << "cell " << cx << ", " << cy;
            }
        }
    EXPECT_GT(withDot, 0);
    EXPECT_GT(withoutDot, 20);
}

TEST(DotCodeLattice, EveryCellHoldingADotOfAnOverflowedFieldCloses) {
    // Displays turned by several angles on the left part of the image: the
    // closing takes every cell that holds one of the grown dots, whichever
    // way the rows of dots run through the cells.
    for (const int degrees : {0, 5, 12, 20, 28, 37, 45, 60, 80}) {
        auto ctx = zeroedContext();
        DotImage img(1000, 700, 6, 2.0, 300, 350, degrees, 600);
        img.describe(ctx.get());
        ctx->dotcode.dotPolarity = 1;
        const double a = degrees * 3.14159265358979 / 180;
        const double ux = std::cos(a) + std::sin(a), uy = std::sin(a) - std::cos(a);
        const int32_t vectors[4] = {
            static_cast<int32_t>(6 * 1024 * ux), static_cast<int32_t>(6 * 1024 * uy),
            static_cast<int32_t>(6 * 1024 * -uy), static_cast<int32_t>(6 * 1024 * ux)};
        EXPECT_EQ(lctdlas0(ctx.get(), vectors, 300, 350, 5), -1) << degrees;
        candidateMap_reset(ctx.get());
        ASSERT_TRUE(dotcode_closeOverflowedLattice(ctx.get(), kRouteDots)) << degrees;
        int dots = 0;
        for (int r = 0; r < kDotNodes; ++r)
            for (int c = 0; c < kDotNodes; ++c)
                if (ctx->dotcode.nodes[r][c] & 8) {
                    ++dots;
                    const int x = ctx->dotcode.nodeX[r][c], y = ctx->dotcode.nodeY[r][c];
                    EXPECT_FALSE(candidateMap_open(ctx.get(), kRouteDots, x, y))
                        << degrees << " degrees, dot at " << x << ", " << y;
                }
        EXPECT_GT(dots, 200) << degrees;
    }
}

TEST(DotCodeLattice, ASequenceOfGrowthsLeavesTheNodeTableAsAGrowthOnAFreshContext) {
    // Growths one after another on one context (fields turned, straight,
    // small, past the limits and to the table's edge, from several starts)
    // leave the node table as the same growth does on a context of its own.
    struct Field {
        int width, height;
        double pitch, degrees;
        int startX, startY, fieldRight;
    };
    const Field fields[] = {
        {1000, 700, 6, 20, 300, 350, 600}, {300, 60, 5, 0, 150, 30, -1},
        {400, 400, 5, 0, 200, 200, -1},    {1100, 60, 5, 0, 550, 30, -1},
        {600, 500, 7, 37, 250, 240, 420},  {500, 500, 6, 80, 260, 250, -1},
        {200, 200, 6, 12, 100, 100, 150},  {1000, 700, 6, 20, 520, 200, 600},
        {300, 60, 5, 0, 40, 30, -1},       {600, 500, 7, 37, 100, 400, 420},
    };
    auto reused = zeroedContext();
    for (const Field &f : fields) {
        DotImage img(f.width, f.height, f.pitch, f.pitch / 3, f.startX, f.startY, f.degrees,
                     f.fieldRight);
        const double a = f.degrees * 3.14159265358979 / 180;
        const double ux = std::cos(a) + std::sin(a), uy = std::sin(a) - std::cos(a);
        const int32_t p = static_cast<int32_t>(f.pitch * 1024);
        const int32_t vectors[4] = {static_cast<int32_t>(p * ux), static_cast<int32_t>(p * uy),
                                    static_cast<int32_t>(p * -uy), static_cast<int32_t>(p * ux)};
        auto fresh = zeroedContext();
        for (DecoderContext *ctx : {reused.get(), fresh.get()}) {
            img.describe(ctx);
            ctx->dotcode.dotPolarity = 1;
        }
        const int32_t expected = lctdlas0(fresh.get(), vectors, f.startX, f.startY, 5);
        EXPECT_EQ(lctdlas0(reused.get(), vectors, f.startX, f.startY, 5), expected);
        EXPECT_EQ(
            std::memcmp(reused->dotcode.nodes, fresh->dotcode.nodes, sizeof fresh->dotcode.nodes),
            0)
            << "field " << (&f - fields);
        EXPECT_EQ(reused->dotcode.grownDots, fresh->dotcode.grownDots);
    }
}

TEST(DotCodeLattice, DotsInsideTheAreaOfAFieldAreRefusedAlsoInCellsLeftOpen) {
    // The turned display of the test above: cells the area covers only in
    // part stay open to the route, but a dot in them lying a node or more
    // inside the area belongs to the same field and is refused for the rest
    // of the pass; dots off the field, the other polarity's route and the
    // next pass are not.
    auto ctx = zeroedContext();
    const int fieldRight = 600;
    DotImage img(1000, 700, 6, 2.0, 300, 350, 20, fieldRight);
    ASSERT_TRUE(growTurnedField(ctx.get(), img));
    const double a = kTurnedFieldAngle * 3.14159265358979 / 180;
    const DotCodeState &s = ctx->dotcode;
    // The field's dots in the lattice's own coordinates (u, v), and the
    // node of each from how the grown dots' nodes follow u and v.
    const double pitch = 6, cx = 300, cy = 350, ca = std::cos(a), sa = std::sin(a);
    auto lattice = [&](double x, double y, int *u, int *v) {
        *u = static_cast<int>(std::lround((ca * (x - cx) + sa * (y - cy)) / pitch));
        *v = static_cast<int>(std::lround((-sa * (x - cx) + ca * (y - cy)) / pitch));
    };
    // Node offsets from the start: row = ru * u + rv * v, column = cu * u +
    // cv * v, with each factor -1, 0 or 1, read off two grown dots.
    int ru = 0, rv = 0, cu = 0, cv = 0;
    bool mapped = false;
    for (int k = 0; k < 8 && !mapped; ++k) {
        ru = (k & 4) ? 0 : ((k & 1) ? -1 : 1);
        rv = (k & 4) ? ((k & 1) ? -1 : 1) : 0;
        cu = rv != 0 ? ((k & 2) ? -1 : 1) : 0;
        cv = ru != 0 ? ((k & 2) ? -1 : 1) : 0;
        mapped = true;
        for (int r = s.grownTop; r <= s.grownBottom && mapped; ++r)
            for (int c = s.grownLeft; c <= s.grownRight && mapped; ++c)
                if (s.nodes[r][c] & 8) {
                    int u = 0, v = 0;
                    lattice(s.nodeX[r][c], s.nodeY[r][c], &u, &v);
                    mapped = r - kDotNodes / 2 == ru * u + rv * v &&
                             c - kDotNodes / 2 == cu * u + cv * v;
                }
    }
    ASSERT_TRUE(mapped);
    const DotBox box = grownBox(ctx.get());
    int refused = 0, inOpenCells = 0, outside = 0;
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < fieldRight; ++x) {
            int u = 0, v = 0;
            lattice(x, y, &u, &v);
            // Dot centres only (within half a pixel).
            const double dx = cx + pitch * (ca * u - sa * v) - x;
            const double dy = cy + pitch * (sa * u + ca * v) - y;
            if (((u + v) & 1) || std::abs(dx) > 0.5 || std::abs(dy) > 0.5)
                continue;
            const int r = kDotNodes / 2 + ru * u + rv * v, c = kDotNodes / 2 + cu * u + cv * v;
            const bool inBox = x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
            const bool inside = inBox && r >= s.grownTop + 2 && r <= s.grownBottom - 2 &&
                                c >= s.grownLeft + 2 && c <= s.grownRight - 2;
            const bool clear = !inBox || r < s.grownTop - 1 || r > s.grownBottom + 1 ||
                               c < s.grownLeft - 1 || c > s.grownRight + 1;
            if (inside && candidateMap_open(ctx.get(), kRouteDots, x, y)) {
                ++inOpenCells;
                refused += dotcode_inFieldArea(ctx.get(), kRouteDots, x, y) ? 1 : 0;
                EXPECT_FALSE(dotcode_inFieldArea(ctx.get(), kRouteLightDots, x, y));
            } else if (clear) {
                ++outside;
                EXPECT_FALSE(dotcode_inFieldArea(ctx.get(), kRouteDots, x, y)) << x << ", " << y;
            }
        }
    EXPECT_GT(outside, 0);
    EXPECT_GT(inOpenCells, 0);
    EXPECT_EQ(refused, inOpenCells);
    // Off the field: the plain ground right of it, and beyond the image.
    for (int y = 0; y < 700; y += 25) {
        for (int x = fieldRight; x < 1000; x += 25)
            EXPECT_FALSE(dotcode_inFieldArea(ctx.get(), kRouteDots, x, y)) << x << ", " << y;
    }
    EXPECT_FALSE(dotcode_inFieldArea(ctx.get(), kRouteDots, -100, 350));
    // The next pass starts with no areas.
    candidateMap_reset(ctx.get());
    for (int r = s.grownTop; r <= s.grownBottom; ++r)
        for (int c = s.grownLeft; c <= s.grownRight; ++c)
            if (s.nodes[r][c] & 8) {
                ASSERT_FALSE(
                    dotcode_inFieldArea(ctx.get(), kRouteDots, s.nodeX[r][c], s.nodeY[r][c]));
            }
}

TEST(DotCodeLattice, ALatticeLargerThanAnySymbolClosesItsCells) {
    // Fields of dark dots whose fit reads nothing. One whose grown dots span
    // more dot positions than a symbol's matrix holds closes the cells of
    // its dots, whether its growth ended at the dot limit or at the edge of
    // the node table; one a symbol could fill keeps them open, also when its
    // dots are 8 pixels or more across (their sizes sit beside them in the
    // node table and are no dots).
    struct Case {
        const char *name;
        int width, height;
        double pitch, radius;
        bool atDotLimit, closes;
    };
    const Case cases[] = {
        {"a display of 3000 dots", 400, 400, 5, 1.8, true, true},
        {"a display cut short at the node table", 1000, 1000, 5, 1.8, false, true},
        {"a strip past the node table, as narrow as a symbol", 1100, 30, 5, 1.8, false, false},
        {"a strip a symbol could fill", 300, 60, 5, 1.8, false, false},
        {"large dots a symbol could fill", 440, 200, 8, 4.6, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = zeroedContext();
        DotImage img(c.width, c.height, c.pitch, c.radius, c.width / 2, c.height / 2);
        img.describe(ctx.get());
        ctx->dotcode.dotPolarity = 1;
        const int32_t p = static_cast<int32_t>(c.pitch * 1024);
        const int32_t vectors[4] = {p, -p, -p, -p};
        EXPECT_EQ(lctdlas0(ctx.get(), vectors, c.width / 2, c.height / 2, 4), -1);
        EXPECT_GT(grownDots(ctx.get()), 90);
        EXPECT_EQ(grownDots(ctx.get()) == 999, c.atDotLimit);
        candidateMap_reset(ctx.get());
        EXPECT_EQ(dotcode_closeOverflowedLattice(ctx.get(), kRouteDots), c.closes);
        EXPECT_EQ(candidateMap_open(ctx.get(), kRouteDots, c.width / 2, c.height / 2), !c.closes);
        EXPECT_TRUE(candidateMap_open(ctx.get(), kRouteLightDots, c.width / 2, c.height / 2));
    }
}

TEST(DotCodeFuzz, DecoderOnRandomMatrices) {
    std::mt19937 rng(48);
    auto ctx = zeroedContext();
    for (int even = 2; even <= 44; even += 2) {
        for (int odd = 3; odd <= 45; odd += 2) {
            if (odd * even / 2 > kDotSampleCapacity)
                continue;
            for (int round = 0; round < 3; ++round) {
                DotCodeState &s = ctx->dotcode;
                s.sampleEven = even;
                s.sampleOdd = odd;
                const int d = odd * even / 2;
                const int uncertain = static_cast<int>(rng() % 20);
                for (int p = 0; p < d; ++p)
                    s.sample[p] = static_cast<uint8_t>(rng() % 2);
                for (int k = 0; k < uncertain; ++k)
                    s.sample[rng() % static_cast<unsigned>(d)] = 2;
                DotFlagRecord f{};
                const int32_t r = dcddgd01(ctx.get(), &f);
                EXPECT_TRUE(r == 1 || (r <= -1 && r >= -10)) << r;
                if (r == 1) {
                    EXPECT_LT(ctx->result.dataLength, 1024);
                }
            }
        }
    }
}

TEST(DotCodeFuzz, LatticeSearchOnRandomDotFields) {
    std::mt19937 rng(4848);
    auto ctx = zeroedContext();
    for (int round = 0; round < 60; ++round) {
        DotWindow w;
        const int blobs = 20 + static_cast<int>(rng() % 200);
        for (int k = 0; k < blobs; ++k)
            w.disc(rng() % 200, rng() % 200, 0.5 + (rng() % 60) / 10.0);
        // Some fields are almost solid: the fills stop at their limits.
        if (round % 10 == 0)
            for (size_t p = 0; p < w.pixels.size(); p += 1 + rng() % 3)
                w.pixels[p] = 255;
        int32_t v[4], s[2];
        const int32_t r = search(ctx.get(), w, 1 + static_cast<int>(rng() % 12), v, s);
        EXPECT_TRUE(r == 0 || r == -1) << r;
        for (uint8_t p : w.pixels)
            ASSERT_TRUE(p == 0 || p == 128 || p == 255 || p == 129);
    }
}

} // namespace

namespace {

// FNV-1a over 32-bit words.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            h ^= (v >> (8 * k)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
};

// A binary window of any size with discs drawn over their own box only.
struct FieldWindow {
    int width, height;
    std::vector<uint8_t> pixels;
    FieldWindow(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w * h), 0) {}
    void disc(double cx, double cy, double r, uint8_t v = 255) {
        const int x0 = std::max(0, static_cast<int>(std::floor(cx - r)));
        const int x1 = std::min(width - 1, static_cast<int>(std::ceil(cx + r)));
        const int y0 = std::max(0, static_cast<int>(std::floor(cy - r)));
        const int y1 = std::min(height - 1, static_cast<int>(std::ceil(cy + r)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    pixels[static_cast<size_t>(y * width + x)] = v;
    }
};

} // namespace

// The lattice search's results and the window it leaves behind, over
// random lattices (turned, with dots missing, specks of noise, dots of
// other sizes and gaps) and random fields, against a digest recorded from
// the plain searches before the nearest-dot search and the blob fills were
// made cheaper.
TEST(DotCodeLattice, SearchResultsOverRandomWindowsMatchTheRecordedDigest) {
    std::mt19937 rng(20261218);
    auto ctx = zeroedContext();
    auto uniform = [&rng](double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(rng() % 1000001) / 1000000.0);
    };
    Digest d;
    int found = 0;
    for (int round = 0; round < 600; ++round) {
        const int width = 40 + static_cast<int>(rng() % 261);
        const int height = 40 + static_cast<int>(rng() % 261);
        if (width * height > kDotWindowBytes)
            continue;
        FieldWindow w(width, height);
        const int kind = static_cast<int>(rng() % 4);
        if (kind < 3) {
            // A lattice: diagonal neighbours at `pitch` along two directions.
            const double pitch = uniform(3.0, 16.0);
            const double angle = uniform(0.0, M_PI);
            const double skew = kind == 2 ? uniform(-0.3, 0.3) : 0.0;
            const double radius = uniform(0.6, 0.45 * pitch);
            const double ux = pitch * std::cos(angle), uy = pitch * std::sin(angle);
            const double vx = -pitch * std::sin(angle + skew), vy = pitch * std::cos(angle + skew);
            const double ox = uniform(0.0, width), oy = uniform(0.0, height);
            const int missing = static_cast<int>(rng() % 30);
            const int n = static_cast<int>((width + height) / pitch) + 2;
            for (int i = -n; i <= n; ++i)
                for (int j = -n; j <= n; ++j) {
                    const double x = ox + i * ux + j * vx, y = oy + i * uy + j * vy;
                    if (x < -pitch || y < -pitch || x > width + pitch || y > height + pitch)
                        continue;
                    if (static_cast<int>(rng() % 100) < missing)
                        continue;
                    const double jitter = uniform(-0.15, 0.15) * radius;
                    w.disc(x, y, radius + jitter);
                }
        } else {
            const int blobs = 10 + static_cast<int>(rng() % 300);
            for (int k = 0; k < blobs; ++k) {
                const double x = uniform(0.0, width), y = uniform(0.0, height);
                w.disc(x, y, uniform(0.4, 7.0));
            }
        }
        // Specks, larger blots and holes.
        const int specks = static_cast<int>(rng() % 40);
        for (int k = 0; k < specks; ++k) {
            const int x = static_cast<int>(rng() % static_cast<unsigned>(width));
            const int y = static_cast<int>(rng() % static_cast<unsigned>(height));
            w.pixels[static_cast<size_t>(y * width + x)] = 255;
        }
        const int blots = static_cast<int>(rng() % 4);
        for (int k = 0; k < blots; ++k) {
            const double x = uniform(0.0, width), y = uniform(0.0, height);
            w.disc(x, y, uniform(2.0, 14.0), (k & 1) ? 0 : 255);
        }
        const int originX = static_cast<int>(rng() % 500), originY = static_cast<int>(rng() % 500);
        const int midX = static_cast<int>(rng() % static_cast<unsigned>(width));
        const int midY = static_cast<int>(rng() % static_cast<unsigned>(height));
        const int dotSize = 1 + static_cast<int>(rng() % 13);
        int32_t v[4] = {}, s[2] = {};
        const int32_t r = lctdgjo0(ctx.get(), v, s, midX + originX, midY + originY, originX,
                                   originY, w.pixels.data(), width, height, dotSize);
        d.add(static_cast<uint32_t>(r));
        if (r == 0) {
            ++found;
            for (int32_t x : v)
                d.add(static_cast<uint32_t>(x));
            d.add(static_cast<uint32_t>(s[0] - originX));
            d.add(static_cast<uint32_t>(s[1] - originY));
        }
        Digest window;
        for (uint8_t p : w.pixels)
            window.add(p);
        d.add(static_cast<uint32_t>(window.h));
        d.add(static_cast<uint32_t>(window.h >> 32));
    }
    // Most lattices give their vectors; the digest covers both outcomes.
    EXPECT_GT(found, 150);
    EXPECT_EQ(d.h, 0xeb4a53ac60b70c70ull)
        << std::hex << "0x" << d.h << std::dec << " found " << found;
}

// The window's binarisation against the plain per-pixel loop (kept here as
// the reference) over random images, windows of every width from 8 to 300
// and both polarities: the data-parallel rows give the same bytes.
TEST(DotCodeLattice, WindowBinarisationMatchesThePlainLoop) {
    std::mt19937 rng(1812);
    auto ctx = zeroedContext();
    const int width = 331, height = 317, lineDelta = 347;
    std::vector<uint8_t> image(static_cast<size_t>(lineDelta * height));
    std::vector<uint8_t> expected(kDotWindowBytes);
    int windows = 0;
    for (int round = 0; round < 400; ++round) {
        // Grey ground with dots, noise and now and then a full-scale stretch.
        const int ground = static_cast<int>(rng() % 256);
        for (uint8_t &p : image) {
            const int noise = static_cast<int>(rng() % 41) - 20;
            p = static_cast<uint8_t>(std::clamp(ground + noise, 0, 255));
        }
        const int dots = static_cast<int>(rng() % 400);
        for (int k = 0; k < dots; ++k) {
            const int x = static_cast<int>(rng() % (width - 4));
            const int y = static_cast<int>(rng() % (height - 4));
            const auto v = static_cast<uint8_t>(rng() % 256);
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    image[static_cast<size_t>((y + dy) * lineDelta + x + dx)] = v;
        }
        ImageDesc &im = ctx->settings.image;
        im.pixels = image.data();
        im.width = width;
        im.height = height;
        im.lineDelta = lineDelta;
        const int w = 8 + static_cast<int>(rng() % 293);
        const int h = 8 + static_cast<int>(rng() % 293);
        if (w * h > kDotWindowBytes || w > width || h > height)
            continue;
        const int x0 = static_cast<int>(rng() % static_cast<unsigned>(width - w + 1));
        const int y0 = static_cast<int>(rng() % static_cast<unsigned>(height - h + 1));
        const int polarity = (rng() & 1) ? 1 : -1;
        // The reference: the level from the histogram of the middle 32 x 32,
        // then one pixel at a time.
        int hist[256] = {};
        const int pw = std::min(w, 32), ph = std::min(h, 32);
        const int px = x0 + (w - pw) / 2, py = y0 + (h - ph) / 2;
        for (int y = py; y < py + ph; ++y)
            for (int x = px; x < px + pw; ++x)
                hist[image[static_cast<size_t>(y * lineDelta + x)]]++;
        const int eighth = pw * ph / 8;
        int64_t sum = 0;
        int count = 0, dark = 0, bright = 255;
        for (int i = 0; i < 256; ++i) {
            sum += static_cast<int64_t>(hist[i]) * i;
            count += hist[i];
            if (count > eighth) {
                dark = static_cast<int>(sum / count);
                break;
            }
        }
        sum = 0;
        count = 0;
        for (int i = 255; i >= 0; --i) {
            sum += static_cast<int64_t>(hist[i]) * i;
            count += hist[i];
            if (count > eighth) {
                bright = static_cast<int>(sum / count);
                break;
            }
        }
        const int t = polarity < 0 ? (dark + 3 * bright) / 4 : (bright + 3 * dark) / 4;
        const uint8_t above = polarity < 0 ? 255 : 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                expected[static_cast<size_t>(y * w + x)] =
                    image[static_cast<size_t>((y0 + y) * lineDelta + x0 + x)] > t
                        ? above
                        : static_cast<uint8_t>(255 - above);
        std::memset(ctx->dotcode.window, 77, sizeof ctx->dotcode.window);
        dotcode_binariseWindow(ctx.get(), x0, y0, w, h, polarity);
        ASSERT_EQ(std::memcmp(ctx->dotcode.window, expected.data(), static_cast<size_t>(w * h)), 0)
            << "window " << w << " x " << h << " at " << x0 << ", " << y0 << " polarity "
            << polarity;
        // Nothing past the window is written.
        if (w * h < kDotWindowBytes) {
            EXPECT_EQ(ctx->dotcode.window[w * h], 77);
        }
        ++windows;
    }
    EXPECT_GT(windows, 150);
}
