// UPC/EAN rows on rendered images: a line through the symbol is sampled by
// the engine's sampler, a start is looked for along its element list, and
// the decode slot reads from there. Over a table of module sizes, angles
// and blurs, a read gives the symbol's own text or nothing.
#include <gtest/gtest.h>

#include "linear/engine.h"
#include "linear/upcean.h"
#include "render.h"
#include "upcean_support.h"
#include "support/image_description.h"

namespace {

struct Symbol {
    const char *type;
    const char *data;
    const char *text;
    int32_t modules; // width of the symbol in modules
};

// Tries every start along slot 0's list: 1 when the decode slot read the
// symbol (its text is in the result), 0 when not.
int32_t readLine(DecoderContext *ctx) {
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    const int32_t n = s.count < kSlotMaxEdges - 1 ? s.count : kSlotMaxEdges - 1;
    for (int32_t i = 0; i + 7 <= n; ++i) {
        int32_t *edges = s.edges + i;
        int32_t *widths = s.widths + i;
        const int32_t rest = n - i;
        for (const int32_t index : {LinUpcEan, LinUpcE}) {
            int32_t bar = 0, space = 0;
            const int32_t dir = linearStartTable[index](ctx, &bar, &space, edges, widths, rest);
            if (dir == 0)
                continue;
            ctx->linear.locatorId = index;
            ctx->linear.barModuleEstimate = bar;
            ctx->linear.spaceModuleEstimate = space;
            ctx->linear.moduleEstimate = (bar + space) / 2;
            for (const int32_t count : {59, 43, 33}) {
                if (count > rest)
                    continue;
                if (linearDecodeTable[index](ctx, 1, edges, widths, count, dir) == kLinearDecoded)
                    return 1;
            }
        }
    }
    return 0;
}

TEST(UpcEanRendered, ReadRightOrNotAtAll) {
    const Symbol symbols[] = {
        {"EANX", "590123412345", "5901234123457", 95},
        {"UPCA", "01234567890", "012345678905", 95},
        {"EANX", "9638507", "96385074", 67},
        {"UPCE", "0123456", "01234565", 51},
    };
    // Reads of the 24 shots at each module size; the floors sit one under
    // the measured rates (4, 18, 24 and 24 of 24).
    struct Size {
        double module;
        int32_t floor;
        int32_t reads = 0;
    };
    Size sizes[] = {{1.5, 3}, {2.0, 17}, {3.0, 23}, {4.0, 23}};
    auto ctx = makeUpcContext();
    int32_t read = 0, total = 0;
    for (const Symbol &sym : symbols) {
        std::string err;
        SymbolModules m;
        ZintOptions z;
        z.linearHeight = 20;
        ASSERT_TRUE(modules_from_zint(sym.type, sym.data, m, err, z)) << err;
        for (Size &sz : sizes) {
            const double size = sz.module;
            for (const double angle : {0.0, -9.0, 180.0}) {
                for (const double blur : {0.0, 1.0}) {
                    SymbolPlacement place;
                    place.modules = &m;
                    place.moduleSize = size;
                    place.angleDeg = angle;
                    RenderOptions opts;
                    opts.width = 480;
                    opts.height = 240;
                    opts.blurSigma = blur;
                    const GreyImage img = render_symbol(place, opts, nullptr, &err);
                    ASSERT_GT(img.width, 0) << err;
                    resetUpcContext(ctx.get());
                    describeImage(ctx.get(), img);
                    const Point2 a =
                        render_map_point(place, opts, img.width, img.height, -8, m.height() / 2);
                    const Point2 b = render_map_point(place, opts, img.width, img.height,
                                                      sym.modules + 8, m.height() / 2);
                    ++total;
                    if (sml1gt00(ctx.get(), static_cast<int32_t>(a.x), static_cast<int32_t>(a.y),
                                 static_cast<int32_t>(b.x), static_cast<int32_t>(b.y), 1, 0,
                                 1) <= 0)
                        continue;
                    if (readLine(ctx.get()) == 1) {
                        ++read;
                        ++sz.reads;
                        EXPECT_EQ(resultText(ctx.get()), sym.text)
                            << sym.data << " size " << size << " angle " << angle << " blur "
                            << blur;
                    }
                }
            }
        }
    }
    RecordProperty("read", read);
    RecordProperty("total", total);
    std::printf("rendered lines read: %d of %d\n", read, total);
    for (const Size &sz : sizes) {
        std::printf("  %.1f px: %d of 24\n", sz.module, sz.reads);
        EXPECT_GE(sz.reads, sz.floor) << sz.module << " px";
    }
}

} // namespace
