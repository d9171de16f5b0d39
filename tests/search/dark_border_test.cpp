// The dark-border pass's reason to run: light pixels in the band along the
// image edge of a dark ground. A light symbol cropped to the edge gives it
// one; a dot display, woven fabric or a halftone picture, whose bands cross
// a lattice of light dots or threads at every edge, gives none.
#include <gtest/gtest.h>

#include <string>

#include "clutter.h"
#include "frame/dark_border.h"
#include "frame/settings.h"
#include "kxd_properties.h"
#include "support/decoder_harness.h"
#include "render.h"

namespace {

ImageDesc describe(GreyImage &img) {
    ImageDesc im{};
    im.pixels = img.pixels.data();
    im.width = img.width;
    im.height = img.height;
    im.lineDelta = img.width;
    return im;
}

// A light symbol on a dark ground, cropped at the top and right (and on
// every side when `ground` is 0): `ground` modules of dark ground on the
// left and at the bottom.
GreyImage renderCroppedLight(const SymbolModules &modules, double module, bool dots, int ground,
                             std::string &err) {
    SymbolPlacement p;
    p.modules = &modules;
    p.moduleSize = module;
    p.lightOnDark = true;
    p.dots = dots;
    p.quietZone = ground;
    const double w = modules.cols * module, h = modules.rows * module;
    const double g = ground * module;
    RenderOptions o;
    o.width = static_cast<int>(w + g);
    o.height = static_cast<int>(h + g);
    o.supersample = 1;
    p.centreX = g + w / 2;
    p.centreY = h / 2;
    return render_symbol(p, o, nullptr, &err);
}

TEST(DarkBorderPass, LightSymbolsCroppedToTheEdgeGiveAReason) {
    struct Case {
        const char *type, *text;
        double module;
        bool dots;
        // Dark ground on the left and at the bottom (modules); the symbol
        // is cropped on the other sides, on all four when 0.
        int ground;
    };
    const Case cases[] = {
        {"AZTEC", "Negated 42", 2, false, 0},
        {"AZTEC", "Cropped Aztec symbol 0123456789 0123456789", 4, false, 0},
        {"GRIDMATRIX", "Negated 42", 3, false, 0},
        {"DOTCODE", "Negated 42 DotCode", 3, true, 0},
        {"DOTCODE", "Negated 42 DotCode", 5, true, 0},
        {"QRCODE", "Cropped QR Code 0123456789", 3, false, 0},
        {"DATAMATRIX", "Negated 42", 4, false, 0},
        // Cropped along its clock tracks alone: the top and right bands
        // cross alternating modules only.
        {"DATAMATRIX",
         "Data Matrix cropped at its clock tracks 0123456789 ABCDEFGHIJ klmnopqrstuvwxyz "
         "9876543210 Data Matrix",
         10, false, 3},
        {"DATAMATRIX",
         "Data Matrix cropped at its clock tracks 0123456789 ABCDEFGHIJ klmnopqrstuvwxyz "
         "9876543210 Data Matrix",
         4, false, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(c.module) + " px");
        SymbolModules modules;
        std::string err;
        ASSERT_TRUE(modules_from_zint(c.type, c.text, modules, err)) << err;
        GreyImage img = renderCroppedLight(modules, c.module, c.dots, c.ground, err);
        ASSERT_GT(img.width, 0) << err;
        EXPECT_TRUE(search_darkBorderReason(describe(img)));
    }
}

TEST(DarkBorderPass, LatticeScenesGiveNoReason) {
    struct Case {
        ClutterKind kind;
        int width, height;
        uint32_t seed;
        double angle = 0;
    };
    const Case cases[] = {
        {ClutterKind::Dots, 480, 480, 5},     {ClutterKind::Dots, 480, 480, 7},
        {ClutterKind::Dots, 640, 480, 3},     {ClutterKind::Fabric, 640, 480, 5},
        {ClutterKind::Fabric, 640, 480, 7},   {ClutterKind::Halftone, 640, 480, 5},
        {ClutterKind::Halftone, 640, 480, 7}, {ClutterKind::Dots, 480, 480, 5, 20},
        {ClutterKind::Dots, 480, 480, 7, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(clutter_name(c.kind)) + " seed " + std::to_string(c.seed));
        ClutterScene s;
        s.kind = c.kind;
        s.width = c.width;
        s.height = c.height;
        s.seed = c.seed;
        s.angleDeg = c.angle;
        std::string err;
        GreyImage scene = clutter_render(s, &err);
        ASSERT_EQ(scene.width, c.width) << err;
        EXPECT_FALSE(search_darkBorderReason(describe(scene)));
    }
}

// A light symbol cropped to the image edge on its own dark ground reads
// through the decode: on every side (the symbol fills the image), or at
// the top and right with its dark ground on the left and at the bottom.
// Every case reads through the dark-border pass; without it the Data
// Matrix, Grid Matrix and DotCode cases and the QR Code cropped on every
// side read nothing. A refusal that narrows the pass keeps these.
TEST(DarkBorderPass, LightSymbolsCroppedToTheEdgeRead) {
    struct Case {
        const char *type, *text;
        int enable, polarity;
        double module;
        int ground;
    };
    const Case cases[] = {
        {"DATAMATRIX", "Negated 42", decoderParam_DATMenable, decoderParam_DATMpolarity, 4, 0},
        {"DATAMATRIX", "Negated 42", decoderParam_DATMenable, decoderParam_DATMpolarity, 4, 3},
        {"DATAMATRIX", "Negated 42", decoderParam_DATMenable, decoderParam_DATMpolarity, 8, 0},
        {"QRCODE", "Cropped QR Code 0123456789", decoderParam_QRCOenable, decoderParam_QRCOpolarity,
         3, 0},
        {"QRCODE", "Cropped QR Code 0123456789", decoderParam_QRCOenable, decoderParam_QRCOpolarity,
         3, 3},
        {"AZTEC", "Negated 42", decoderParam_AZTCenable, decoderParam_AZTCpolarity, 3, 0},
        {"GRIDMATRIX", "Negated 42", decoderParam_GDMXenable, decoderParam_GDMXpolarity, 3, 0},
        {"DOTCODE", "Negated 42 DotCode", decoderParam_DTCOenable, decoderParam_DTCOpolarity, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(c.module) + " px, ground " +
                     std::to_string(c.ground));
        SymbolModules modules;
        std::string err;
        ASSERT_TRUE(modules_from_zint(c.type, c.text, modules, err)) << err;
        GreyImage img =
            renderCroppedLight(modules, c.module, std::string(c.type) == "DOTCODE", c.ground, err);
        ASSERT_GT(img.width, 0) << err;
        TestDecoder dec({{c.enable, 1}, {c.polarity, 0}});
        dec.decode(img);
        EXPECT_EQ(dec.results.size(), 1u);
        if (!dec.results.empty()) {
            EXPECT_EQ(dec.results[0].text, c.text);
        }
    }
}

} // namespace
