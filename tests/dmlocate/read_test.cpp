// Data Matrix read from whole images through KXD_Decode: square sizes at
// several module sizes and angles, rectangles and rectangular extensions,
// light on dark, mirrored, small modules, low contrast, several symbols in
// one frame, and the size limits.
#include <gtest/gtest.h>

#include "dmlocate_support.h"
#include "kxd.h"
#include "modules.h"

namespace {

using dmtest::digits;
using dmtest::readsExactly;
using dmtest::Shot;

Shot square(int version, int length, double module, double angle, uint32_t seed) {
    Shot s;
    s.zint = {"--vers=" + std::to_string(version)};
    s.text = digits(length, seed);
    s.module = module;
    s.angle = angle;
    s.blur = 0.6;
    s.noise = 4;
    s.seed = seed;
    return s;
}

// Every square size of the list at 0, 30, 45, 90 and 200 degrees, the
// module size going round 3 to 6 pixels (the largest symbols at 3 and 4).
TEST(DmRead, SquareSizesAtAnglesAndModuleSizes) {
    struct Size {
        int version, side, digits;
    };
    const Size sizes[] = {{1, 10, 6},    {4, 16, 20},   {8, 24, 60},    {10, 32, 100},
                          {15, 52, 300}, {20, 96, 900}, {24, 144, 2000}};
    const double angles[] = {0, 30, 45, 90, 200};
    const double modules[] = {3, 4, 5, 6};
    int k = 0;
    for (const Size &z : sizes) {
        for (double angle : angles) {
            const double module = z.side >= 96 ? modules[k % 2] : modules[k % 4];
            ++k;
            const Shot s = square(z.version, z.digits, module, angle, static_cast<uint32_t>(k));
            SCOPED_TRACE(testing::Message() << z.side << "x" << z.side << " at " << module
                                            << " px, " << angle << " degrees");
            std::string why;
            EXPECT_TRUE(readsExactly(s, {}, 1.5, &why)) << why;
        }
    }
}

TEST(DmRead, RectanglesAndRectangularExtensions) {
    // 8 x 18, 12 x 36 and 16 x 48 with the rectangle option (on by default).
    for (int version : {25, 28, 30}) {
        Shot s = square(version, 6, 4, 15 + version, static_cast<uint32_t>(version));
        SCOPED_TRACE(version);
        std::string why;
        EXPECT_TRUE(readsExactly(s, {}, 1.5, &why)) << why;
        EXPECT_FALSE(readsExactly(s, {{decoderParam_DATMrectangle, 0}}, -1, &why));
    }
    // 8 x 64, 24 x 48 and 26 x 48 need the extension sizes as well.
    for (int version : {32, 44, 47}) {
        Shot s = square(version, 10, 4, 200 + version, static_cast<uint32_t>(version));
        s.zint = {"--dmre", "--vers=" + std::to_string(version)};
        SCOPED_TRACE(version);
        std::string why;
        EXPECT_TRUE(readsExactly(s, {{decoderParam_DATMrectExtend, 1}}, 1.5, &why)) << why;
        EXPECT_FALSE(readsExactly(s, {}, -1, &why));
    }
}

TEST(DmRead, LightOnDarkWithTheDefaultPolarity) {
    for (double angle : {0.0, 30.0, 120.0}) {
        Shot s = square(6, 30, 4, angle, 3);
        s.lightOnDark = true;
        SCOPED_TRACE(angle);
        std::string why;
        EXPECT_TRUE(readsExactly(s, {}, 1.5, &why)) << why;
        // Dark on light only: not read.
        EXPECT_FALSE(readsExactly(s, {{decoderParam_DATMpolarity, 1}}, -1, &why));
    }
}

TEST(DmRead, MirroredOnlyWithMirroring) {
    for (int version : {3, 9}) {
        Shot s = square(version, version == 3 ? 10 : 40, 4, 35, 4);
        s.mirror = true;
        SCOPED_TRACE(version);
        std::string why;
        EXPECT_FALSE(readsExactly(s, {}, -1, &why));
        EXPECT_TRUE(readsExactly(s, {{decoderParam_DATMmirror, 1}}, 1.5, &why)) << why;
    }
}

TEST(DmRead, SmallModules) {
    int read = 0;
    const double angles[] = {0, 20, 45, 75, 160, 290};
    for (double angle : angles) {
        Shot s = square(5, 24, 2.2, angle, 5);
        s.blur = 0.4;
        s.noise = 3;
        std::string why;
        read += readsExactly(s, {}, 1.5, &why) ? 1 : 0;
    }
    EXPECT_GE(read, 5);
}

TEST(DmRead, LowContrastUnderUnevenLight) {
    for (double angle : {10.0, 65.0, 230.0}) {
        Shot s = square(7, 40, 4, angle, 6);
        s.dark = 100;
        s.light = 150;
        s.illumination = 0.5;
        s.blur = 0.5;
        s.noise = 2;
        SCOPED_TRACE(angle);
        std::string why;
        EXPECT_TRUE(readsExactly(s, {}, 2.0, &why)) << why;
    }
}

// Two Data Matrix and a QR Code in one frame: three results, one each.
TEST(DmRead, TwoDataMatrixAndAQrCodeInOneFrame) {
    SymbolModules a, b, q;
    std::string err;
    ZintOptions va, vb;
    va.extraArgs = {"--vers=6"};
    vb.extraArgs = {"--vers=12"};
    ASSERT_TRUE(modules_from_zint("DATAMATRIX", "FIRST 20x20", a, err, va)) << err;
    ASSERT_TRUE(modules_from_zint("DATAMATRIX", "SECOND DATA MATRIX 40", b, err, vb)) << err;
    ASSERT_TRUE(modules_from_zint("QRCODE", "QR BESIDE THEM", q, err)) << err;
    std::vector<SymbolPlacement> place(3);
    place[0].modules = &a;
    place[0].moduleSize = 4;
    place[0].centreX = 160;
    place[0].centreY = 160;
    place[0].angleDeg = 20;
    place[1].modules = &b;
    place[1].moduleSize = 3;
    place[1].centreX = 470;
    place[1].centreY = 180;
    place[1].angleDeg = 300;
    place[2].modules = &q;
    place[2].moduleSize = 4;
    place[2].centreX = 320;
    place[2].centreY = 400;
    RenderOptions ro;
    ro.width = 640;
    ro.height = 520;
    ro.blurSigma = 0.5;
    ro.noiseSigma = 3;
    const GreyImage img = render_symbols(place, ro, nullptr, &err);
    ASSERT_GT(img.width, 0) << err;
    const dmtest::Decoded d = dmtest::decode(img);
    ASSERT_EQ(d.results.size(), 3u);
    int dm = 0, qr = 0;
    for (const auto &f : d.results) {
        if (f.symbology == 2u) {
            ++dm;
            EXPECT_TRUE(f.text == "FIRST 20x20" || f.text == "SECOND DATA MATRIX 40") << f.text;
        } else {
            ++qr;
            EXPECT_EQ(f.text, "QR BESIDE THEM");
        }
    }
    EXPECT_EQ(dm, 2);
    EXPECT_EQ(qr, 1);
}

// The size limits of properties 545 and 546 hold for every symbol, coarse
// ones too (modules of 2.6 pixels and more need no up-sampled crop).
TEST(DmRead, SizeLimitsHoldForEverySymbol) {
    const Shot s = square(8, 40, 5, 25, 8); // 24 x 24 at 5 pixels a module
    std::string why;
    EXPECT_TRUE(readsExactly(s, {}, 1.5, &why)) << why;
    EXPECT_FALSE(readsExactly(s, {{decoderParam_tuning546, 22}}, -1, &why));
    EXPECT_TRUE(readsExactly(s, {{decoderParam_tuning546, 24}}, 1.5, &why)) << why;
    EXPECT_FALSE(readsExactly(s, {{decoderParam_tuning545, 26}}, -1, &why));
    // Fine modules go through the crop and meet the same limits.
    const Shot fine = square(8, 40, 2.3, 25, 8);
    EXPECT_FALSE(readsExactly(fine, {{decoderParam_tuning546, 22}}, -1, &why));
}

} // namespace
