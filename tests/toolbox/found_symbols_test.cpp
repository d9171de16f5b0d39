// Found symbols and coordinate mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/found_symbols.h"
#include "frame/frame_hooks.h"
#include "support/context.h"
#include "support/image_description.h"

namespace {

SymbolQuad pixelSquare(int x, int y, int side) {
    SymbolQuad q;
    q.corner[0] = {x * 1024, y * 1024};
    q.corner[1] = {(x + side) * 1024, y * 1024};
    q.corner[2] = {(x + side) * 1024, (y + side) * 1024};
    q.corner[3] = {x * 1024, (y + side) * 1024};
    return q;
}

} // namespace

TEST(FoundSymbols, WorkImageMappingBothWays) {
    auto ctx = zeroedContext();
    ToolboxState &t = ctx->toolbox;
    struct Case {
        uint32_t flags;
        int32_t ox, oy, wx, wy, fx, fy;
    } cases[] = {
        {0x0, 0, 0, 40, 40, 40, 40},        {0x140, 32, 32, 40, 40, 32, 32},
        {0xc0, 100, 200, 40, 40, 260, 360}, {0x8, 100, 50, 10, 20, 105, 60},
        {0x1, 0, 0, 7, 9, 14, 18},          {0x200, 0, 0, 7, 9, 14, 18},
        {0x400, 0, 0, 7, 9, 14, 9},         {0x800, 0, 0, 7, 9, 7, 18},
        {0x81, 10, 20, 7, 9, 24, 38},       {0x20, 0, 0, 7, 9, 7, 9},
    };
    for (const auto &c : cases) {
        t.workImageFlags = c.flags;
        t.workOriginX = c.ox;
        t.workOriginY = c.oy;
        int32_t p[2] = {c.wx, c.wy};
        uiiyct00(ctx.get(), p);
        EXPECT_EQ(p[0], c.fx) << std::hex << c.flags;
        EXPECT_EQ(p[1], c.fy) << std::hex << c.flags;
        mapPointToWorkImage(ctx.get(), p);
        EXPECT_EQ(p[0], c.wx) << std::hex << c.flags;
        EXPECT_EQ(p[1], c.wy) << std::hex << c.flags;
    }
    // The wide-image DPM copy maps only while a direct-part-mark type is active.
    t.workImageFlags = 0x1000;
    t.workOriginX = t.workOriginY = 0;
    int32_t p[2] = {10, 10};
    uiiyct00(ctx.get(), p);
    EXPECT_EQ(p[0], 10);
    ctx->active.activeSearchOptions = 0x4;
    uiiyct00(ctx.get(), p);
    EXPECT_EQ(p[0], 22);
    mapPointToWorkImage(ctx.get(), p);
    EXPECT_EQ(p[0], 10);
}

TEST(FoundSymbols, BorderTestOnTheWorkImage) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> img(100 * 80);
    describeImage(ctx.get(), img, 100, 80);
    EXPECT_EQ(uiiyts00(ctx.get(), 5, 40, 5), 0);
    EXPECT_EQ(uiiyts00(ctx.get(), 4, 40, 5), 1);
    EXPECT_EQ(uiiyts00(ctx.get(), 95, 40, 5), 1);
    EXPECT_EQ(uiiyts00(ctx.get(), 94, 74, 5), 0);
    ctx->toolbox.workImageFlags = 0x1; // the full image is twice the work image
    EXPECT_EQ(uiiyts00(ctx.get(), 188, 40, 5), 0);
    EXPECT_EQ(uiiyts00(ctx.get(), 190, 40, 5), 1);
}

TEST(FoundSymbols, PointInsideRecordedQuads) {
    auto ctx = zeroedContext();
    FoundSymbolList &f = ctx->toolbox.found;
    const int32_t square[8] = {10, 10, 20, 10, 20, 20, 10, 20};
    std::memcpy(f.list2[0].corner, square, sizeof square);
    f.count[2] = 1;
    EXPECT_EQ(uiiyet00(ctx.get(), 2, 15, 15), 1);
    EXPECT_EQ(uiiyet00(ctx.get(), 2, 25, 15), 0);
    // On an edge of this winding the three other products are positive: outside.
    EXPECT_EQ(uiiyet00(ctx.get(), 2, 10, 15), 0);
    // The other winding: the three others are negative: inside.
    const int32_t reversed[8] = {10, 10, 10, 20, 20, 20, 20, 10};
    std::memcpy(f.list2[0].corner, reversed, sizeof reversed);
    EXPECT_EQ(uiiyet00(ctx.get(), 2, 15, 15), 1);
    EXPECT_EQ(uiiyet00(ctx.get(), 2, 10, 15), 1);
    // Unknown list numbers mean list 0 (empty here).
    EXPECT_EQ(uiiyet00(ctx.get(), 7, 15, 15), 0);
    // List 3 honours the stored polarity.
    std::memcpy(f.list3[0].corner, square, sizeof square);
    f.list3[0].extra[0] = -1;
    f.count[3] = 1;
    ctx->linear.polarity = 1;
    EXPECT_EQ(uiiyet00(ctx.get(), 3, 15, 15), 0);
    ctx->linear.polarity = -1;
    EXPECT_EQ(uiiyet00(ctx.get(), 3, 15, 15), 1);
    f.list3[0].extra[0] = 0;
    ctx->linear.polarity = 1;
    EXPECT_EQ(uiiyet00(ctx.get(), 3, 15, 15), 1);
    // Work-image points are mapped first.
    ctx->toolbox.workImageFlags = 0x1;
    EXPECT_EQ(uiiyet00(ctx.get(), 2, 7, 7), 1);
    uiiyla00(ctx.get(), 2);
    EXPECT_EQ(uiiyet00(ctx.get(), 2, 7, 7), 0);
}

TEST(FoundSymbols, ResultGeometryOfAQrSymbol) {
    auto ctx = zeroedContext();
    ctx->toolbox.geometry.columns = 21;
    ctx->toolbox.geometry.rows = 21;
    const SymbolQuad q = pixelSquare(100, 50, 84);
    uiiyae00(ctx.get(), &q, 4, 1);
    EXPECT_EQ(ctx->toolbox.geometry.moduleSize, 42);
    EXPECT_EQ(ctx->result.corners[2][0], 184);
    EXPECT_EQ(ctx->result.corners[2][1], 134);
    EXPECT_EQ(ctx->result.width, 840);
    EXPECT_EQ(ctx->result.height, 840);
    EXPECT_EQ(ctx->toolbox.geometry.sides[1], 84);
    EXPECT_EQ(ctx->result.resultFlags & 2, 0);
    EXPECT_EQ(toolbox_resultGrid(ctx.get()), 21 + 21 * 65536);
    // PDF417: module size from the columns.
    ctx->toolbox.geometry.columns = 4;
    uiiyae00(ctx.get(), &q, 32, 0);
    EXPECT_EQ(ctx->toolbox.geometry.moduleSize, (2688 * 10 / (17 * 4 + 68) + 16) >> 5);
    // Light-on-dark, and a mirrored Data Matrix with its counts swapped.
    ctx->linear.polarity = -1;
    ctx->result.resultFlags = 1;
    ctx->toolbox.geometry.columns = 16;
    ctx->toolbox.geometry.rows = 8;
    uiiyae00(ctx.get(), &q, 2, 0);
    EXPECT_EQ(ctx->result.resultFlags, 3);
    EXPECT_EQ(ctx->toolbox.geometry.rows, 16);
    EXPECT_EQ(ctx->toolbox.geometry.columns, 8);
    // Module counts at the shortfall give no module size instead of a crash.
    ctx->toolbox.geometry.columns = 1;
    uiiyae00(ctx.get(), &q, 4, 1);
    EXPECT_EQ(ctx->toolbox.geometry.moduleSize, 0);
}

TEST(FoundSymbols, RecordingMapsGrowsAndFills) {
    auto ctx = zeroedContext();
    ctx->toolbox.geometry.columns = ctx->toolbox.geometry.rows = 21;
    const SymbolQuad q = pixelSquare(100, 50, 84);
    uiiyae00(ctx.get(), &q, 4, 1);
    ctx->result.symbology = 4;
    ctx->result.symbologyEx = 0;
    // Decimated by 2: everything doubles, module size by 2.
    ctx->toolbox.workImageFlags = 0x1;
    uiiyeQ00(ctx.get(), 0);
    EXPECT_EQ(ctx->result.corners[0][0], 200);
    EXPECT_EQ(ctx->result.corners[2][1], 268);
    EXPECT_EQ(ctx->result.width, 1680);
    EXPECT_EQ(ctx->toolbox.geometry.moduleSize, 84);
    ASSERT_EQ(toolbox_foundCount(ctx.get(), 0), 1);
    int32_t quad[8];
    uint32_t sym = 0, symEx = 9;
    ASSERT_EQ(toolbox_foundEntry(ctx.get(), 0, 0, quad, &sym, &symEx), 0);
    EXPECT_EQ(sym, 4u);
    EXPECT_EQ(symEx, 0u);
    // Matrix margin: 84 * 3 / 20 + 1 = 13 pixels outward on each side.
    EXPECT_EQ(quad[0], 200 - 13);
    EXPECT_EQ(quad[1], 100 - 13);
    EXPECT_EQ(quad[4], 368 + 13);
    EXPECT_EQ(quad[5], 268 + 13);
    EXPECT_EQ(toolbox_foundEntry(ctx.get(), 0, 1, quad, &sym, &symEx), -1);
    // Types 1-5 are not recorded on a scaled or windowed work image.
    uiiyeQ00(ctx.get(), 4);
    EXPECT_EQ(ctx->toolbox.found.count[4], 0);
    ctx->toolbox.workImageFlags = 0;
    uiiyeQ00(ctx.get(), 4);
    EXPECT_EQ(ctx->toolbox.found.count[4], 1);
    EXPECT_EQ(ctx->toolbox.found.list4[0].corner[0], 200 - 12);
    // A linear symbol in list 0: 12 along, 12 across (24 for PDF417).
    ctx->result.symbology = 32;
    uiiyeQ00(ctx.get(), 1);
    const FoundSymbolEntry &e = ctx->toolbox.found.list0[1];
    EXPECT_EQ(e.corner[0], 200 - 12);
    EXPECT_EQ(e.corner[1], 100 - 24);
    EXPECT_EQ(e.extra[0], 0); // type 1 records zeros
}

TEST(FoundSymbols, FullListKeepsItsLastSlotOut) {
    auto ctx = zeroedContext();
    const SymbolQuad q = pixelSquare(10, 10, 20);
    ctx->toolbox.geometry.columns = ctx->toolbox.geometry.rows = 10;
    for (int i = 0; i < 288; ++i) {
        uiiyae00(ctx.get(), &q, 4, 0);
        ctx->result.symbology = static_cast<uint32_t>(i);
        uiiyeQ00(ctx.get(), 0);
    }
    EXPECT_EQ(ctx->toolbox.found.count[0], 287);
    EXPECT_EQ(ctx->toolbox.found.list0[287].extra[0], 287);
    ctx->result.symbology = 999;
    uiiyeQ00(ctx.get(), 0);
    EXPECT_EQ(ctx->toolbox.found.count[0], 287);
    EXPECT_EQ(ctx->toolbox.found.list0[287].extra[0], 999);
    EXPECT_EQ(ctx->toolbox.found.list0[286].extra[0], 286);
}

TEST(FoundSymbols, DuplicateTest) {
    const int32_t a[8] = {100, 100, 200, 100, 200, 200, 100, 200};
    EXPECT_EQ(uiiycd00(a, a, 1), 1);
    EXPECT_EQ(uiiycd00(a, a, 20), 1);
    EXPECT_EQ(uiiycd00(a, a, 0), 0);
    // Shifted by 90 pixels (0.9 side): S = 200, percent 20 gives 8100*100 < 20*40000.
    int32_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = a[i] + (i % 2 == 0 ? 89 : 0);
    EXPECT_EQ(uiiycd00(a, b, 20), 1);
    for (int i = 0; i < 8; i += 2)
        b[i] = a[i] + 90;
    EXPECT_EQ(uiiycd00(a, b, 20), 0);
    // Midpoints 2049 pixels apart: 0 at once.
    for (int i = 0; i < 8; i += 2)
        b[i] = a[i] + 2049;
    EXPECT_EQ(uiiycd00(a, b, 1000000), 0);
    // Large percent values (property 609) do not overflow.
    for (int i = 0; i < 8; i += 2)
        b[i] = a[i] + 2000;
    EXPECT_EQ(uiiycd00(a, b, 2000000000), 1);
    const int32_t big[8] = {0, 0, 0, 0, 0, 0, 0, 60000};
    EXPECT_EQ(uiiycd00(big, big, 2000000000), 1);
}

TEST(FoundSymbols, BoundingBoxAndComparator) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> img(640 * 480);
    describeImage(ctx.get(), img, 640, 480);
    int32_t mn[2], mx[2];
    const SymbolQuad q = {{{10 * 1024 + 600, 20 * 1024},
                           {50 * 1024, 22 * 1024},
                           {48 * 1024, 60 * 1024},
                           {9 * 1024, 58 * 1024}}};
    uiiyeb00(ctx.get(), mn, mx, &q, nullptr);
    EXPECT_EQ(mn[0], 9);
    EXPECT_EQ(mn[1], 20);
    EXPECT_EQ(mx[0], 50);
    EXPECT_EQ(mx[1], 60);
    const int32_t px[8] = {5, 6, 7, 8, 1, 2, 3, 4};
    uiiyeb00(ctx.get(), mn, mx, nullptr, px);
    EXPECT_EQ(mn[0], 1);
    EXPECT_EQ(mx[1], 8);
    uiiyeb00(ctx.get(), mn, mx, nullptr, nullptr);
    EXPECT_EQ(mn[0], 0);
    EXPECT_EQ(mx[0], 0);

    int32_t v[] = {5, INT32_MIN, 3, INT32_MAX, -7, 3};
    std::qsort(v, 6, sizeof v[0], uiiyop00);
    const int32_t sorted[] = {INT32_MIN, -7, 3, 3, 5, INT32_MAX};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[i], sorted[i]);
}

TEST(FoundSymbols, DecodeLifecycleHooks) {
    auto ctx = zeroedContext();
    ctx->toolbox.workImageFlags = 0x140;
    ctx->toolbox.found.count[3] = 5;
    ctx->toolbox.geometry.columns = 9;
    toolbox_beginDecode(ctx.get());
    EXPECT_EQ(toolbox_workImageFlags(ctx.get()), 0u);
    EXPECT_EQ(toolbox_foundCount(ctx.get(), 3), 0);
    toolbox_clearSymbolCounters(ctx.get());
    EXPECT_EQ(toolbox_resultGrid(ctx.get()), 0);
    EXPECT_EQ(toolbox_foundCount(ctx.get(), 1), 0);
}

TEST(FoundSymbols, QuietZoneProbe) {
    auto ctx = zeroedContext();
    const int w = 100, h = 40;
    std::vector<uint8_t> img(w * h, 220);
    for (int y = 0; y < h; ++y)
        for (int x = 30; x < 50; ++x)
            if (((x - 30) / 4) % 2 == 0)
                img[y * w + x] = 30;
    describeImage(ctx.get(), img, w, h);
    ctx->toolbox.refEdgeStrength = 8;
    ctx->linear.moduleEstimate = 4;
    const int32_t from[2] = {25 * 1024, 20 * 1024}, to[2] = {60 * 1024, 20 * 1024};
    EXPECT_EQ(toolbox_quietZoneProbe(ctx.get(), from, to), 1);
    // A clean quiet zone.
    const int32_t from2[2] = {55 * 1024, 20 * 1024}, to2[2] = {90 * 1024, 20 * 1024};
    EXPECT_EQ(toolbox_quietZoneProbe(ctx.get(), from2, to2), 0);
    // Off the image.
    const int32_t from3[2] = {80 * 1024, 20 * 1024}, to3[2] = {120 * 1024, 20 * 1024};
    EXPECT_EQ(toolbox_quietZoneProbe(ctx.get(), from3, to3), -99);
    // Full-image points are probed on a half-size work image.
    ctx->toolbox.workImageFlags = 0x1;
    const int32_t fromFull[2] = {50 * 1024, 40 * 1024}, toFull[2] = {120 * 1024, 40 * 1024};
    EXPECT_EQ(toolbox_quietZoneProbe(ctx.get(), fromFull, toFull), 1);
}

// The rejected-border list answers a look-up from the entries whose bands
// the point shares: the same answer as a test of every entry. Strips along
// the axes and both diagonals and small squares on even coordinates,
// points beyond the bands (negative, past 64 bands of 16 pixels), over the
// list's capacity (the last slot taken again and again), both polarities,
// after a reset and after a decode's start on a large image; points on a
// side (or its line) are left out. An entry written in place (not
// recorded) is still found.
TEST(FoundSymbols, RejectedBorderLookupsMatchEveryEntry) {
    struct Quad {
        int64_t c[8];
        int32_t polarity;
    };
    auto ctx = zeroedContext();
    std::vector<Quad> held; // what the list holds, slot by slot
    uint32_t seed = 7;
    auto next = [&](int32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(range));
    };
    auto record = [&](const Quad &q) {
        int32_t corners[8];
        for (int k = 0; k < 8; ++k)
            corners[k] = static_cast<int32_t>(q.c[k]);
        foundListRecord(ctx.get(), 3, corners, q.polarity, 0);
        // A full list takes its last slot again and again, outside the count.
        if (static_cast<int32_t>(held.size()) < kFoundList3Capacity - 1)
            held.push_back(q);
    };
    // 1 inside, 0 outside, -1 on a side's line.
    auto inside = [](const Quad &q, int64_t x, int64_t y) {
        int positive = 0, negative = 0;
        for (int k = 0; k < 4; ++k) {
            const int n = (k + 1) & 3;
            const int64_t cross =
                (q.c[2 * k] - x) * (q.c[2 * n + 1] - y) - (q.c[2 * k + 1] - y) * (q.c[2 * n] - x);
            if (cross == 0)
                return -1;
            (cross > 0 ? positive : negative)++;
        }
        return positive == 4 || negative == 4 ? 1 : 0;
    };
    auto check = [&](int points) {
        for (int k = 0; k < points; ++k) {
            const int32_t x = 2 * next(1700) - 201, y = 2 * next(1300) - 201;
            for (int32_t polarity : {-1, 1}) {
                ctx->linear.polarity = polarity;
                bool expected = false, onSide = false;
                for (const Quad &q : held) {
                    if (q.polarity != 0 && q.polarity != polarity)
                        continue;
                    const int r = inside(q, x, y);
                    onSide = onSide || r < 0;
                    expected = expected || r > 0;
                }
                if (onSide && !expected)
                    continue;
                ASSERT_EQ(uiiyet00(ctx.get(), 3, x, y), expected ? 1 : 0)
                    << x << ", " << y << " polarity " << polarity << ", " << held.size()
                    << " entries";
            }
        }
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 700; ++i) {
            const int64_t x = 2 * next(1600) - 200, y = 2 * next(1200) - 200;
            const int64_t l = 2 * next(400) + 2, t = 2 * next(6) + 4, s = 2 * next(20) + 2;
            Quad q{};
            switch (next(5)) {
            case 0: // along the rows
                q = Quad{{x, y, x + l, y, x + l, y + t, x, y + t}, 0};
                break;
            case 1: // along the columns
                q = Quad{{x, y, x + t, y, x + t, y + l, x, y + l}, 0};
                break;
            case 2: // down to the right
                q = Quad{{x, y, x + t, y - t, x + t + l, y - t + l, x + l, y + l}, 0};
                break;
            case 3: // up to the right
                q = Quad{{x, y, x + l, y - l, x + l + t, y - l + t, x + t, y + t}, 0};
                break;
            default:
                q = Quad{{x, y, x + s, y, x + s, y + s, x, y + s}, 0};
                break;
            }
            q.polarity = next(3) - 1;
            record(q);
            if (i % 50 == 0)
                check(40);
        }
        check(400);
        uiiyla00(ctx.get(), 3);
        held.clear();
        check(50);
        // A decode's start on a large image: wider bands.
        ctx->settings.image.width = 1280;
        ctx->settings.image.height = 960;
        toolbox_beginDecode(ctx.get());
        check(50);
    }
    const int32_t square[8] = {3000, 10, 3010, 10, 3010, 20, 3000, 20};
    FoundSymbolList &f = ctx->toolbox.found;
    const int32_t n = f.count[3];
    std::memcpy(f.list3[n].corner, square, sizeof square);
    f.list3[n].extra[0] = 0;
    f.list3[n].hasBox = 0;
    EXPECT_EQ(uiiyet00(ctx.get(), 3, 3005, 15), 0);
    f.count[3] = n + 1;
    EXPECT_EQ(uiiyet00(ctx.get(), 3, 3005, 15), 1);
}

// Every list's look-up against a plain walk over its entries: random
// quadrilaterals (thin bars at any angle, squares, twisted and degenerate
// ones, some reaching far beyond the image) recorded with either polarity
// or none, with and without a symbology, a full list taking its last slot
// again and again, resets of one list and a decode's start on an image of
// another size, and an entry written in place past the count; points
// anywhere, and on the quadrilaterals' corners and sides.
TEST(FoundSymbols, EveryListsLookupMatchesAWalkOverItsEntries) {
    auto ctx = zeroedContext();
    uint32_t seed = 11;
    auto next = [&](int32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(range));
    };
    const FoundSymbolList &f = ctx->toolbox.found;
    auto entriesOf = [&](int32_t list) -> const FoundSymbolEntry * {
        switch (list) {
        case 0:
            return f.list0;
        case 2:
            return f.list2;
        case 3:
            return f.list3;
        case 4:
            return f.list4;
        default:
            return f.list5;
        }
    };
    // The walk: list 3 only for the polarity an entry was recorded in,
    // list 0's attempts (no symbology) left out of the delivered symbols.
    auto walk = [&](int32_t list, int32_t x, int32_t y, bool deliveredOnly) {
        const FoundSymbolEntry *entries = entriesOf(list);
        const int32_t count = std::min(f.count[list], foundListCapacity(list));
        for (int32_t e = 0; e < count; ++e) {
            const FoundSymbolEntry &q = entries[e];
            if (list == 3 && q.extra[0] != 0 && q.extra[0] != ctx->linear.polarity)
                continue;
            if (deliveredOnly && q.extra[0] == 0 && q.extra[1] == 0)
                continue;
            if (foundEntryHolds(q, x, y))
                return 1;
        }
        return 0;
    };
    // `lines`: some quadrilaterals on one line (entries without a box).
    auto randomQuad = [&](int32_t c[8], bool lines) {
        const int32_t x = next(1700) - 200;
        const int32_t y = next(1300) - 200;
        // Mostly short, so that a band may hold no other entry.
        const int32_t longest = next(4) == 0 ? 600 : 40;
        const int32_t l = next(longest) + 1;
        const int32_t t = next(12) + 1;
        int32_t kind = next(12);
        if (kind >= 6)
            kind = kind == 11 && lines ? 4 : kind % 3;
        else if (kind == 4 && !lines)
            kind = 0;
        // A direction of the long side, turned by whole steps.
        const int32_t dx = next(41) - 20;
        const int32_t dy = next(41) - 20;
        const int32_t n = std::max(std::abs(dx), std::abs(dy)) + 1;
        const int32_t ax = dx * l / n, ay = dy * l / n;
        const int32_t bx = -dy * t / n, by = dx * t / n;
        switch (kind) {
        case 0: // a bar at any angle
        case 1: {
            const int32_t q[8] = {x, y, x + ax, y + ay, x + ax + bx, y + ay + by, x + bx, y + by};
            std::memcpy(c, q, sizeof q);
            break;
        }
        case 2: { // a square either way round
            const int32_t s = next(80) + 1;
            const int32_t q[8] = {x, y, x + s, y, x + s, y + s, x, y + s};
            const int32_t r[8] = {x, y, x, y + s, x + s, y + s, x + s, y};
            std::memcpy(c, next(2) ? q : r, sizeof q);
            break;
        }
        case 3: // four corners anywhere near each other (twisted, concave)
            for (int k = 0; k < 8; ++k) {
                const int32_t d = next(201) - 100;
                c[k] = (k & 1 ? y : x) + d;
            }
            break;
        case 4: { // on one line: held along that line only
            const int32_t q[8] = {x, y, x + ax, y + ay, x + 2 * ax, y + 2 * ay, x - ax, y - ay};
            std::memcpy(c, q, sizeof q);
            break;
        }
        default: { // far beyond the image on some side
            const int32_t far = next(2) ? 1000000 : -1000000;
            const int32_t q[8] = {x, y, far, y, far, y + l, x, y + l};
            std::memcpy(c, q, sizeof q);
            break;
        }
        }
    };
    auto check = [&](const std::vector<std::array<int32_t, 8>> &quads, int points) {
        for (int k = 0; k < points; ++k) {
            int32_t x = next(2000) - 300;
            int32_t y = next(1600) - 300;
            if (!quads.empty() && next(2) == 0) {
                // A corner, or a point half way along a side, of one of
                // the latest quadrilaterals.
                const int32_t latest = std::min<int32_t>(static_cast<int32_t>(quads.size()), 40);
                const auto &q = quads[quads.size() - 1 - static_cast<size_t>(next(latest))];
                const int32_t i = next(4);
                const int32_t j = next(2) ? i : (i + 1) & 3;
                x = (q[2 * i] + q[2 * j]) / 2;
                y = (q[2 * i + 1] + q[2 * j + 1]) / 2;
            }
            for (int32_t polarity : {-1, 0, 1}) {
                ctx->linear.polarity = polarity;
                for (int32_t list : {0, 2, 3, 4, 5}) {
                    ASSERT_EQ(uiiyet00(ctx.get(), list, x, y), walk(list, x, y, false))
                        << "list " << list << " at " << x << ", " << y << " polarity " << polarity
                        << ", " << f.count[list] << " entries";
                }
                ASSERT_EQ(foundSymbolAt(ctx.get(), x, y), walk(0, x, y, true)) << x << ", " << y;
            }
        }
    };
    std::vector<std::array<int32_t, 8>> quads;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1600; ++i) {
            // List 3 half the time, so that it fills too.
            const int32_t pick = next(8);
            const int32_t list = pick < 4 ? 3 : std::array<int32_t, 4>{0, 2, 4, 5}[pick - 4];
            std::array<int32_t, 8> c{};
            randomQuad(c.data(), round > 0);    // the first round: every entry boxed
            const int32_t extra0 = next(4) - 1; // -1, 0, 1 or 2
            const int32_t extra1 = next(2);
            const int32_t what = next(100);
            if (what == 0 && round > 0) { // the first round fills every list
                uiiyla00(ctx.get(), list);
            } else if (what < 4 && round == 2) { // the first rounds: every entry recorded
                // An entry written in place past the count (short of the
                // slot a full list takes again and again).
                const int32_t n = f.count[list];
                if (n < foundListCapacity(list) - 1) {
                    foundEntryFill(const_cast<FoundSymbolEntry *>(entriesOf(list))[n], c.data(),
                                   extra0, extra1);
                    ctx->toolbox.found.count[list] = n + 1;
                }
            } else {
                foundListRecord(ctx.get(), list, c.data(), extra0, extra1);
            }
            quads.push_back(c);
            if (i % 100 == 0)
                check(quads, 60);
        }
        check(quads, 600);
        // A decode's start, on an image of another size: every list empty.
        ctx->settings.image.width = round == 0 ? 1280 : 640;
        ctx->settings.image.height = round == 0 ? 960 : 480;
        toolbox_beginDecode(ctx.get());
        quads.clear();
        check(quads, 20);
    }
    // A reset forgets what was recorded: an entry then written in place of
    // an earlier recording is found, where that recording was not.
    const int32_t early[8] = {100, 100, 140, 100, 140, 140, 100, 140};
    const int32_t later[8] = {900, 700, 940, 700, 940, 740, 900, 740};
    for (int32_t list : {0, 2, 3, 4, 5}) {
        foundListRecord(ctx.get(), list, early, 1, 1);
        uiiyla00(ctx.get(), list);
        foundEntryFill(const_cast<FoundSymbolEntry *>(entriesOf(list))[0], later, 1, 1);
        ctx->toolbox.found.count[list] = 1;
        ctx->linear.polarity = 1;
        EXPECT_EQ(uiiyet00(ctx.get(), list, 920, 720), 1) << list;
        EXPECT_EQ(uiiyet00(ctx.get(), list, 120, 120), 0) << list;
    }
}

// The point test against the four corner products written out in 64 bits:
// quadrilaterals of every shape (bars at any angle, twisted, concave, on
// one line, one corner repeated) from tiny to reaching the largest
// coordinates the sides' equations take and just beyond them; points on
// the corners, half way along the sides, a pixel beside them and anywhere
// in or near the corners' extent.
TEST(FoundSymbols, PointTestMatchesTheCornerProducts) {
    uint32_t seed = 7;
    auto next = [&](int32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(range));
    };
    auto oracle = [](const int32_t c[8], int64_t x, int64_t y) {
        bool line = true;
        for (int i = 1; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                line = line && (int64_t{c[2 * i]} - c[0]) * (int64_t{c[2 * j + 1]} - c[1]) ==
                                   (int64_t{c[2 * i + 1]} - c[1]) * (int64_t{c[2 * j]} - c[0]);
        if (!line) {
            const int64_t minX = std::min({c[0], c[2], c[4], c[6]});
            const int64_t maxX = std::max({c[0], c[2], c[4], c[6]});
            const int64_t minY = std::min({c[1], c[3], c[5], c[7]});
            const int64_t maxY = std::max({c[1], c[3], c[5], c[7]});
            if (x < minX || x > maxX || y < minY || y > maxY)
                return false;
        }
        int positive = 0;
        for (int k = 0; k < 4; ++k) {
            const int n = (k + 1) & 3;
            const int64_t cross =
                (c[2 * k] - x) * (c[2 * n + 1] - y) - (c[2 * k + 1] - y) * (c[2 * n] - x);
            positive += cross > 0 ? 1 : 0;
        }
        return positive == 0 || positive == 4;
    };
    int32_t withSides = 0, held = 0, tests = 0;
    for (int32_t round = 0; round < 6000; ++round) {
        // The extent: small, image-sized, at the sides' limit or just past it.
        const int32_t reach = std::array<int32_t, 5>{40, 2000, 16383, 16384, 40000}[next(5)];
        int32_t c[8];
        const int32_t kind = next(5);
        for (int k = 0; k < 8; ++k) {
            const int32_t v = next(2 * reach + 1) - reach;
            c[k] = v;
        }
        if (kind == 1) { // a thin bar at any angle
            const int32_t x = c[0] / 2, y = c[1] / 2;
            const int32_t ax = c[2] / 2, ay = c[3] / 2;
            const int32_t t = next(9) + 1;
            const int32_t len = std::max(std::abs(ax), std::abs(ay)) + 1;
            const int32_t bx = -ay * t / len, by = ax * t / len;
            const int32_t q[8] = {x, y, x + ax, y + ay, x + ax + bx, y + ay + by, x + bx, y + by};
            std::memcpy(c, q, sizeof q);
        } else if (kind == 2) { // corners at the extent's ends
            for (int k = 0; k < 8; ++k) {
                const int32_t end = next(2) ? reach : -reach;
                c[k] = end + next(3) - 1;
            }
        } else if (kind == 3) { // on one line, or one corner repeated
            const int32_t j = next(4);
            if (next(2)) {
                c[2 * j] = c[2 * ((j + 1) & 3)];
                c[2 * j + 1] = c[2 * ((j + 1) & 3) + 1];
            } else {
                for (int k = 1; k < 4; ++k) {
                    c[2 * k] = c[0] + (c[2] / 8 - c[0] / 8) * (k - 1) / 2;
                    c[2 * k + 1] = c[1] + (c[3] / 8 - c[1] / 8) * (k - 1) / 2;
                }
            }
        }
        FoundSymbolEntry e{};
        foundEntryFill(e, c, 0, 0);
        withSides += e.hasBox == kFoundEntryBoxedWithSides;
        for (int32_t k = 0; k < 24; ++k) {
            const int32_t i = next(4);
            const int32_t j = next(2) ? i : (i + 1) & 3;
            int32_t x = (c[2 * i] + c[2 * j]) / 2;
            int32_t y = (c[2 * i + 1] + c[2 * j + 1]) / 2;
            if (k >= 8) {
                const int32_t dx = next(3) - 1;
                const int32_t dy = next(3) - 1;
                x += dx;
                y += dy;
            }
            if (k >= 16) {
                const int32_t lo = std::min({c[0], c[2], c[4], c[6]}) - 2;
                const int32_t hi = std::max({c[0], c[2], c[4], c[6]}) + 2;
                const int32_t top = std::min({c[1], c[3], c[5], c[7]}) - 2;
                const int32_t bottom = std::max({c[1], c[3], c[5], c[7]}) + 2;
                x = lo + next(hi - lo + 1);
                y = top + next(bottom - top + 1);
            }
            const bool expected = oracle(c, x, y);
            held += expected;
            ++tests;
            ASSERT_EQ(foundEntryHolds(e, x, y), expected)
                << "corners " << c[0] << "," << c[1] << " " << c[2] << "," << c[3] << " " << c[4]
                << "," << c[5] << " " << c[6] << "," << c[7] << " point " << x << "," << y;
        }
    }
    // Both forms of the test are reached, and held points are common.
    EXPECT_GT(withSides, 2000);
    EXPECT_GT(held, tests / 6);
    EXPECT_LT(held, tests - tests / 6);
}

// List 3's look-ups as a scan line makes them, against a plain walk over
// its entries: the points of one row or column in turn (forward and back,
// a pixel or a few apart, on the entries' corners where they cross the
// line, and before and past the image), with the polarity switching
// between them, and between the points a new entry across the line, a
// full list taking its last slot again, a reset, an entry written in
// place past the count, a decode's start, and lines on the work image of
// a decimated image (the walk maps the point itself). Some lines hold more
// entries tested point by point than a line's memory keeps.
TEST(FoundSymbols, List3LookupsAlongScanLinesMatchAWalk) {
    auto ctx = zeroedContext();
    uint32_t seed = 23;
    auto next = [&](int32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(range));
    };
    FoundSymbolList &f = ctx->toolbox.found;
    auto walk = [&](int32_t x, int32_t y) {
        const int32_t count = std::min(f.count[3], kFoundList3Capacity);
        for (int32_t e = 0; e < count; ++e) {
            const FoundSymbolEntry &q = f.list3[e];
            if (q.extra[0] != 0 && q.extra[0] != ctx->linear.polarity)
                continue;
            if (foundEntryHolds(q, x, y))
                return 1;
        }
        return 0;
    };
    // A quadrilateral across the full-image line (axis 0: the row y =
    // line, 1: the column x = line) near t along it.
    auto quadAcross = [&](int32_t c[8], int32_t axis, int32_t line, int32_t t, bool wide) {
        int32_t a = t + next(61) - 30, b = line + next(41) - 20; // along, across
        const int32_t kind = next(10);
        const int32_t l = wide ? next(900) + 200 : next(60) + 1;
        const int32_t w = next(12) + 1;
        int32_t q[8];
        if (kind < 5) { // a bar at any angle through (a, b)
            const int32_t da = next(41) - 20, db = next(41) - 20;
            const int32_t len = std::max(std::abs(da), std::abs(db)) + 1;
            const int32_t ua = da * l / len, ub = db * l / len;
            const int32_t na = -db * w / len, nb = da * w / len;
            const int32_t r[8] = {a - ua,      b - ub,      a + ua,      b + ub,
                                  a + ua + na, b + ub + nb, a - ua + na, b - ub + nb};
            std::memcpy(q, r, sizeof q);
        } else if (kind < 7) { // twisted or concave
            for (int k = 0; k < 8; ++k)
                q[k] = (k & 1 ? b : a) + next(81) - 40;
        } else if (kind == 7) { // on one line
            const int32_t da = next(9) - 4, db = next(9) - 4;
            const int32_t r[8] = {a, b, a + da, b + db, a + 2 * da, b + 2 * db, a - da, b - db};
            std::memcpy(q, r, sizeof q);
        } else if (kind == 8) { // reaching beyond the sides' equations' limit
            const int32_t r[8] = {a, b - w, 20000, b - w, 20000, b + w, a, b + w};
            std::memcpy(q, r, sizeof q);
        } else { // a square
            const int32_t r[8] = {a, b, a + w, b, a + w, b + w, a, b + w};
            std::memcpy(q, r, sizeof q);
        }
        for (int k = 0; k < 4; ++k) {
            c[2 * k] = axis == 0 ? q[2 * k] : q[2 * k + 1];
            c[2 * k + 1] = axis == 0 ? q[2 * k + 1] : q[2 * k];
        }
    };
    auto record = [&](int32_t axis, int32_t line, int32_t t, bool wide) {
        int32_t c[8];
        quadAcross(c, axis, line, t, wide);
        const int32_t polarity = std::array<int32_t, 5>{-1, 1, 0, -1, 2}[next(5)];
        foundListRecord(ctx.get(), 3, c, polarity, 0);
    };
    auto begin = [&](int32_t width, int32_t height) {
        ctx->settings.image.width = width;
        ctx->settings.image.height = height;
        toolbox_beginDecode(ctx.get());
    };
    begin(1280, 960);
    int32_t lookUps = 0, memoryLookUps = 0;
    for (int32_t lineNo = 0; lineNo < 900; ++lineNo) {
        // A decimated work image on some lines: the full-image point is
        // twice the work image's.
        const bool decimated = next(4) == 0;
        ctx->toolbox.workImageFlags = decimated ? uint32_t{kWorkDecimated2} : 0u;
        const int32_t scale = decimated ? 2 : 1;
        const int32_t axis = next(2);
        const int32_t extent = (axis == 0 ? 1280 : 960) / scale;
        const int32_t line = next((axis == 0 ? 960 : 1280) / scale);
        // Fill the list round the line: on some lines far more entries
        // than a line's memory keeps.
        const int32_t crowd = next(10) == 0 ? 300 : next(30);
        for (int32_t i = 0; i < crowd; ++i)
            record(axis, line * scale, next(extent) * scale, next(3) == 0);
        // The corners where the entries cross the line, and steps between.
        // Points before and past the image too.
        std::vector<int32_t> along = {-3 - next(20), extent + next(20)};
        for (int32_t t = next(6); t < extent; t += next(7) + 1)
            along.push_back(t);
        const int32_t count = std::min(f.count[3], kFoundList3Capacity);
        for (int32_t e = 0; e < count; ++e)
            for (int k = 0; k < 4; ++k)
                if (f.list3[e].corner[2 * k + 1 - axis] == line * scale &&
                    f.list3[e].corner[2 * k + axis] % scale == 0)
                    along.push_back(f.list3[e].corner[2 * k + axis] / scale);
        std::sort(along.begin(), along.end());
        const size_t n = along.size();
        for (size_t i = 0; i < n; ++i) {
            // Forward and back, as the bar-pair candidates of a line come.
            const int32_t t = along[i % 2 == 0 ? i / 2 : n - 1 - i / 2];
            const int32_t x = axis == 0 ? t : line, y = axis == 0 ? line : t;
            ctx->linear.polarity = std::array<int32_t, 5>{-1, 1, -1, 1, 0}[next(5)];
            ASSERT_EQ(uiiyet00(ctx.get(), 3, x, y), walk(x * scale, y * scale))
                << "line " << lineNo << " at " << x << ", " << y << " polarity "
                << ctx->linear.polarity << ", " << f.count[3] << " entries";
            ++lookUps;
            const FoundLineMemo &m = f.lines3.along[axis];
            if (m.made && m.usable && m.line == line * scale)
                ++memoryLookUps;
            const int32_t what = next(200);
            if (what < 4) { // a new entry across the line here
                record(axis, line * scale, t * scale, false);
            } else if (what < 5) { // a full list takes its last slot again
                while (f.count[3] < kFoundList3Capacity - 1)
                    record(axis, line * scale, next(extent) * scale, false);
                record(axis, line * scale, t * scale, false);
            } else if (what < 6) {
                uiiyla00(ctx.get(), 3);
            } else if (what < 7 && f.count[3] < kFoundList3Capacity - 1) {
                // An entry written in place past the count.
                int32_t c[8];
                quadAcross(c, axis, line * scale, t * scale, false);
                foundEntryFill(f.list3[f.count[3]], c, next(3) - 1, 0);
                ++f.count[3];
            } else if (what < 8) { // a decode's start on an image of another size
                begin(next(2) ? 1280 : 640, next(2) ? 960 : 480);
                ctx->toolbox.workImageFlags = decimated ? uint32_t{kWorkDecimated2} : 0u;
            }
        }
        if (next(3) == 0)
            uiiyla00(ctx.get(), 3);
    }
    // A good share of the look-ups came from a line's memory.
    EXPECT_GT(memoryLookUps, lookUps / 5) << lookUps;

    // A reset, or a decode's start, forgets the line: entries then written
    // in place, as many as before, are found where the earlier ones are not.
    for (int32_t reset = 0; reset < 2; ++reset) {
        begin(1280, 960);
        ctx->toolbox.workImageFlags = 0;
        ctx->linear.polarity = 1;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t c[8] = {100 + 40 * k, 90,  110 + 40 * k, 90,
                                  110 + 40 * k, 110, 100 + 40 * k, 110};
            foundListRecord(ctx.get(), 3, c, 1, 0);
        }
        // Along row 100 until its memory is made.
        const FoundLineMemo &row = f.lines3.along[0];
        for (int32_t round = 0; round < 400 && !(row.made && row.line == 100); ++round)
            for (int32_t x = 0; x < 64; x += 4)
                ASSERT_EQ(uiiyet00(ctx.get(), 3, 100 + x, 100), walk(100 + x, 100)) << x;
        ASSERT_TRUE(row.made && row.usable && row.line == 100);
        if (reset == 0)
            uiiyla00(ctx.get(), 3);
        else
            begin(1280, 960);
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t c[8] = {500 + 40 * k, 90,  510 + 40 * k, 90,
                                  510 + 40 * k, 110, 500 + 40 * k, 110};
            foundEntryFill(f.list3[k], c, 1, 0);
        }
        f.count[3] = 3;
        for (int32_t x = 100; x < 600; x += 5)
            ASSERT_EQ(uiiyet00(ctx.get(), 3, x, 100), walk(x, 100)) << reset << " at " << x;
    }
}
