// UPC/EAN through the engine's 17-line driver on rendered images, given the
// symbol's quadrilateral: the exact text or nothing, never another text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "linear/engine.h"
#include "linear/upcean.h"
#include "render.h"
#include "upcean_support.h"
#include "support/image_description.h"

namespace {

// Each text is its data plus one final check digit, so 590123412345 is expected back as
// 5901234123457.
struct Symbol {
    const char *type;
    const char *data;
    const char *text;
    int32_t locator;
};

TEST(UpcEanDriver, SeventeenLinesReadRightOrNotAtAll) {
    const Symbol symbols[] = {
        {"EANX", "590123412345", "5901234123457", LinUpcEan},
        {"UPCA", "01234567890", "012345678905", LinUpcEan},
        {"EANX", "9638507", "96385074", LinUpcEan},
        {"UPCE", "0123456", "01234565", LinUpcE},
    };
    // Reads of the 24 shots at each module size; the floors sit one under
    // the measured rates (6, 24 and 24 of 24).
    struct Size {
        // Pixels per module. The 24 shots at one size are 4 symbols x 3 angles x 2 blur levels, so
        // reads adds up across symbols and floor is checked only once all loops end.
        double module;
        int32_t floor;
        int32_t reads = 0;
    };
    Size sizes[] = {{1.5, 5}, {2.5, 23}, {4.0, 23}};
    auto ctx = makeUpcContext();
    int32_t read = 0, total = 0;
    for (const Symbol &sym : symbols) {
        std::string err;
        SymbolModules m;
        ZintOptions z;
        z.linearHeight = 24;
        ASSERT_TRUE(modules_from_zint(sym.type, sym.data, m, err, z)) << err;
        // Taken by reference because the reads counter must outlive this pass and carry on with
        // the next symbol.
        for (Size &sz : sizes) {
            const double size = sz.module;
            for (const double angle : {0.0, 8.0, 180.0}) {
                for (const double blur : {0.0, 1.0}) {
                    SymbolPlacement place;
                    place.modules = &m;
                    place.moduleSize = size;
                    place.angleDeg = angle;
                    RenderOptions opts;
                    opts.blurSigma = blur;
                    RenderedSymbol where;
                    const GreyImage img = render_symbol(place, opts, &where, &err);
                    ASSERT_GT(img.width, 0) << err;
                    // One context serves all the shots, so the image, locator, estimates and
                    // corners are filled in again after each reset.
                    resetUpcContext(ctx.get());
                    describeImage(ctx.get(), img);
                    ctx->linear.locatorId = sym.locator;
                    ctx->linear.minProfileContrast = 20;
                    // The estimate is in tenths of a pixel: 2.5 px per module gives 25.
                    ctx->linear.moduleEstimate = static_cast<int32_t>(size * 10);
                    ctx->toolbox.slots[0].levelMax = 250;
                    for (int k = 0; k < 4; ++k) {
                        // Rounded to the nearest pixel, since a bare cast would truncate 10.6 to
                        // 10 instead of giving 11.
                        ctx->result.corners[k][0] =
                            static_cast<int32_t>(std::lround(where.corners[k].x));
                        ctx->result.corners[k][1] =
                            static_cast<int32_t>(std::lround(where.corners[k].y));
                    }
                    ++total;
                    // A nonzero return is a missed read, which is tolerated here and only lowers
                    // the count held against the floor. A zero return must come with the exact
                    // text.
                    if (cd1dcd00(ctx.get()) != 0)
                        continue;
                    ++read;
                    ++sz.reads;
                    EXPECT_EQ(resultText(ctx.get()), sym.text)
                        << sym.data << " size " << size << " angle " << angle << " blur " << blur;
                }
            }
        }
    }
    RecordProperty("read", read);
    RecordProperty("total", total);
    std::printf("17-line reads: %d of %d\n", read, total);
    for (const Size &sz : sizes) {
        // The 24 is written out by hand, so a change to the symbols, angles or blur levels must
        // update it and the floors.
        std::printf("  %.1f px: %d of 24\n", sz.module, sz.reads);
        EXPECT_GE(sz.reads, sz.floor) << sz.module << " px";
    }
}

} // namespace
