// UPC/EAN through the engine's 17-line driver on rendered images, given the
// symbol's quadrilateral: the exact text or nothing, never another text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "linear/engine.h"
#include "linear/upcean.h"
#include "render.h"
#include "upcean_support.h"

namespace {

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
    auto ctx = makeUpcContext();
    int32_t read = 0, total = 0;
    for (const Symbol &sym : symbols) {
        std::string err;
        SymbolModules m;
        ZintOptions z;
        z.linearHeight = 24;
        ASSERT_TRUE(modules_from_zint(sym.type, sym.data, m, err, z)) << err;
        for (const double size : {1.5, 2.5, 4.0}) {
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
                    resetUpcContext(ctx.get());
                    ImageDesc &im = ctx->settings.image;
                    im.pixels = const_cast<uint8_t *>(img.pixels.data());
                    im.width = img.width;
                    im.height = img.height;
                    im.lineDelta = img.width;
                    ctx->linear.locatorId = sym.locator;
                    ctx->linear.minProfileContrast = 20;
                    ctx->linear.moduleEstimate = static_cast<int32_t>(size * 10);
                    ctx->toolbox.slots[0].levelMax = 250;
                    for (int k = 0; k < 4; ++k) {
                        ctx->result.corners[k][0] =
                            static_cast<int32_t>(std::lround(where.corners[k].x));
                        ctx->result.corners[k][1] =
                            static_cast<int32_t>(std::lround(where.corners[k].y));
                    }
                    ++total;
                    if (cd1dcd00(ctx.get()) != 0)
                        continue;
                    ++read;
                    EXPECT_EQ(resultText(ctx.get()), sym.text)
                        << sym.data << " size " << size << " angle " << angle << " blur " << blur;
                }
            }
        }
    }
    RecordProperty("read", read);
    RecordProperty("total", total);
    std::printf("17-line reads: %d of %d\n", read, total);
    EXPECT_GT(read, total / 2);
}

} // namespace
