// Add-on search on rendered images: the lines past a decoded symbol's end
// read its 2- or 5-digit add-on, appended only after two agreeing reads.
#include <gtest/gtest.h>

#include <cstring>

#include "linear/engine.h"
#include "linear/post_decode.h"
#include "linear/search_api.h"
#include "linear/upcean.h"
#include "render.h"
#include "upcean_support.h"
#include "support/image_description.h"

namespace {

void placeMain(DecoderContext *ctx, const SymbolPlacement &place, const RenderOptions &opts,
               const GreyImage &img, const SymbolModules &m, double moduleSize, int32_t modifier) {
    describeImage(ctx, img);
    // The main symbol as its decode leaves it: text, type, corners of its
    // 95 modules, module estimates and its own line's grey levels.
    DecodeResult &r = ctx->result;
    std::memcpy(r.data, "5901234123457", 13);
    r.dataLength = 13;
    r.symbology = kUpcSymEan13;
    r.aimSymbology = 'E';
    r.aimModifier = modifier;
    const double us[4] = {0, 95, 95, 0};
    const double vs[4] = {0, 0, m.height(), m.height()};
    for (int k = 0; k < 4; ++k) {
        const Point2 p = render_map_point(place, opts, img.width, img.height, us[k], vs[k]);
        r.corners[k][0] = static_cast<int32_t>(p.x + 0.5);
        r.corners[k][1] = static_cast<int32_t>(p.y + 0.5);
    }
    const int32_t module = static_cast<int32_t>(moduleSize * 10);
    ctx->linear.barModuleEstimate = module;
    ctx->linear.spaceModuleEstimate = module;
    ctx->linear.moduleEstimate = module;
    ctx->linear.farModuleEstimate = module;
    ctx->toolbox.slots[0].levelMax = 225;
    ctx->toolbox.slots[0].levelMin = 25;
}

struct AddOnCase {
    const char *data;
    double moduleSize;
    double angle;
    uint32_t options; // symbologyOptions
    uint32_t transmit;
    const char *text;
    int32_t modifier;
};

TEST(UpcEanAddOnSearch, RenderedSymbols) {
    const AddOnCase cases[] = {
        {"5901234123457+12345", 3.0, 0, 1u << 6, 0, "590123412345712345", '4'},
        {"5901234123457+12", 3.0, 0, 1u << 2, 0, "590123412345712", 'e'},
        {"5901234123457+12", 3.0, 0, (1u << 2) | (1u << 10), 0, "5901234123457 12", 'e'},
        {"5901234123457+12345", 2.5, 8, 1u << 6, 1u << 18, "590123412345712345", '3'},
        // Only 2-digit add-ons enabled: a 5-digit one is not appended.
        {"5901234123457+12345", 3.0, 0, 1u << 2, 0, "5901234123457", 'E'},
        // No add-on printed: nothing appended.
        {"5901234123457", 3.0, 0, (1u << 2) | (1u << 6), 0, "5901234123457", 'E'},
    };
    auto ctx = makeUpcContext();
    for (const AddOnCase &c : cases) {
        SCOPED_TRACE(c.data);
        SymbolPlacement place;
        place.moduleSize = c.moduleSize;
        place.angleDeg = c.angle;
        RenderOptions opts;
        opts.width = 520;
        opts.height = 260;
        std::string err;
        ZintOptions z;
        z.linearHeight = 30;
        const GreyImage img = render_zint("EANX", c.data, place, opts, nullptr, &err, z);
        ASSERT_GT(img.width, 0) << err;
        SymbolModules m;
        ASSERT_TRUE(modules_from_zint("EANX", c.data, m, err, z)) << err;
        place.modules = &m;

        resetUpcContext(ctx.get());
        ctx->active.activeSymbologyOptions = c.options;
        ctx->active.activeTransmitOptions = c.transmit;
        placeMain(ctx.get(), place, opts, img, m, c.moduleSize,
                  (c.transmit & (1u << 18)) != 0 ? '0' : 'E');
        DecodeResult &r = ctx->result;
        ASSERT_EQ(cduceo00(ctx.get()), 0);
        EXPECT_EQ(resultText(ctx.get()), c.text);
        EXPECT_EQ(r.aimModifier, c.modifier);
    }
}

// The post-decode step with an add-on required: no add-on, no result; with
// one, the result carries it.
TEST(UpcEanAddOnSearch, RequiredAddOn) {
    auto ctx = makeUpcContext();
    for (const auto &[data, text] :
         {std::pair{"5901234123457", ""}, std::pair{"5901234123457+12", "590123412345712"}}) {
        SCOPED_TRACE(data);
        SymbolPlacement place;
        place.moduleSize = 3.0;
        RenderOptions opts;
        opts.width = 520;
        opts.height = 260;
        std::string err;
        ZintOptions z;
        z.linearHeight = 30;
        const GreyImage img = render_zint("EANX", data, place, opts, nullptr, &err, z);
        ASSERT_GT(img.width, 0) << err;
        SymbolModules m;
        ASSERT_TRUE(modules_from_zint("EANX", data, m, err, z)) << err;
        place.modules = &m;
        resetUpcContext(ctx.get());
        // 2- and 5-digit add-ons after EAN-13, and the add-on required.
        ctx->active.activeSymbologyOptions = (1u << 2) | (1u << 6) | 0x4000u;
        placeMain(ctx.get(), place, opts, img, m, 3.0, 'E');
        const int32_t got = cd1pdp00(ctx.get(), 0);
        EXPECT_EQ(resultText(ctx.get()), text);
        EXPECT_EQ(got, text[0] == 0 ? -1 : 0);
    }
}

} // namespace
