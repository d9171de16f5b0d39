// The parcel scene: the same shot gives the same image byte for byte (the
// rate table's floor depends on it), the symbol lands where the shot puts
// it, and the block quantisation keeps flat blocks and softens fine detail
// the more the lower the quality.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "support/parcel_scene.h"
#include "support/zint_symbol.h"

namespace {

TEST(ParcelScene, SameShotSameImageAndTheSymbolWhereAsked) {
    const SymbolModules &m =
        zintSymbol("MAXICODE", "PARCEL", {"--mode=2", "--primary=152382802840001"}, 1);
    ParcelShot s;
    s.module = 4;
    s.angle = 30;
    s.tilt = 25;
    s.shadow = 0.4;
    s.jpegQuality = 70;
    s.offsetX = 40;
    s.offsetY = -20;
    const Point2 eye[1] = {maxicode_module_centre(16, 14)};
    Point2 at[1];
    std::string err;
    const GreyImage a = renderParcel(m, s, &err, eye, at, 1);
    ASSERT_GT(a.width, 0) << err;
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    const GreyImage b = renderParcel(m, s, &err);
    EXPECT_EQ(a.pixels, b.pixels);
    // The bull's-eye's centre (light) lies near the image centre plus the
    // offset, inside a dark ring one module out.
    EXPECT_NEAR(at[0].x, 320 + 40, 4 * 1.5);
    EXPECT_NEAR(at[0].y, 240 - 20, 4 * 1.5);
    s.seed = 2;
    const GreyImage c = renderParcel(m, s, &err);
    EXPECT_NE(a.pixels, c.pixels);
}

TEST(ParcelScene, BlockQuantisation) {
    // A flat image stays flat, within half a step of the DC quantiser
    // (27 / 8 grey levels at quality 30).
    GreyImage flat;
    flat.width = 20;
    flat.height = 12;
    flat.pixels.assign(240, 173);
    jpegSoften(flat, 30);
    for (uint8_t v : flat.pixels) {
        EXPECT_EQ(v, flat.pixels[0]);
        EXPECT_LE(std::abs(v - 173), 2);
    }

    // Edges of a printed symbol: the lower the quality, the farther the
    // grey values stray from the print.
    GreyImage print;
    print.width = print.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            print.pixels.push_back(((x / 3) + (y / 5)) % 2 ? 215 : 30);
    auto error = [&](int quality) {
        GreyImage img = print;
        jpegSoften(img, quality);
        long sum = 0;
        for (size_t i = 0; i < img.pixels.size(); ++i)
            sum += std::abs(img.pixels[i] - print.pixels[i]);
        return sum;
    };
    EXPECT_LT(error(95), error(70));
    EXPECT_LT(error(70), error(30));
    EXPECT_GT(error(30), 0);
}

} // namespace
