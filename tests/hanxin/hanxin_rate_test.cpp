// Han Xin read rate through the whole decoder over module sizes, angles,
// tilt, barrel distortion, uneven light, blur and noise: a floor of reads
// and never a misread.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kxd.h"
#include "support/decoder_harness.h"
#include "support/shot.h"
#include "support/zint_symbol.h"

namespace {

// Renders Han Xin symbols of known text under set shot conditions, decodes each image and compares
// the delivered text with the encoded one. In both tests a table row gives the version and the
// distortions, zintSymbol makes the modules, renderConditions turns them into an image, and one
// decoder shared by the rows runs on it. An unread symbol only lowers the count that is held
// against a floor after the loop, while a wrong text fails the test whatever the count.
TEST(HanXinRate, ReadRateFloorAndNoMisread) {
    struct Case {
        int vers;
        double module, angle, tilt, barrel, light, blur, noise;
    } cases[] = {
        {4, 2.5, 20, 0, 0, 0, 0, 0}, {12, 3, 190, 0, 0, 0, 0.6, 6},
        {20, 3, 0, 10, 0, 0, 0, 0},  {20, 4, 15, 0, 0.03, 0, 0, 0},
        {20, 6, 0, 0, 0, 0.6, 0, 0}, {40, 3, 20, 0, 0, 0, 0, 0},
        {40, 4, 0, 10, 0, 0, 0, 0},  {40, 4, 0, 0, 0.03, 0, 0, 0},
        {84, 3, 0, 0, 0, 0, 0.6, 6}, {84, 3, 20, 0, 0, 0, 0, 0},
        {84, 3, 0, 10, 0, 0, 0, 0},  {84, 4, 0, 0, 0.02, 0.4, 0, 0},
    };
    TestDecoder dec({{decoderParam_HAXNenable, 1}});
    int reads = 0;
    for (const Case &c : cases) {
        const std::string data = "Han Xin " + std::to_string(c.vers) + " rate 0123456789";
        const SymbolModules &m =
            zintSymbol("HANXIN", data, {"--vers=" + std::to_string(c.vers)}, 1);
        ShotConditions s;
        s.module = c.module;
        s.angle = c.angle;
        s.tilt = c.tilt;
        s.barrel = c.barrel;
        s.light = c.light;
        s.blur = c.blur;
        s.noise = c.noise;
        // Only the three rows with barrel distortion get a frame, of 1.6; the others pass 0.
        s.frame = c.barrel != 0 ? 1.6 : 0;
        dec.decode(renderConditions(m, s));
        const bool read = !dec.results.empty() && dec.results[0].text == data;
        // Checks every result, not just the first, so a wrong text delivered after a correct one
        // still fails.
        for (const Delivered &d : dec.results)
            EXPECT_EQ(d.text, data) << "misread, version " << c.vers;
        reads += read;
        std::printf(
            "version %d at %.1f px, %.0f degrees, tilt %.0f, barrel %.2f, light %.1f, blur %.1f: "
            "%s\n",
            c.vers, c.module, c.angle, c.tilt, c.barrel, c.light, c.blur,
            read ? "read" : "not read");
    }
    // Two of the 12 rows may go unread.
    EXPECT_GE(reads, 10);
}

// At 2.5 px/module the sharpened grey's window spans more than a module:
// the reads at and off the right angles, with blur, noise and light, stay
// above their floor, and nothing is misread.
TEST(HanXinRate, TwoAndAHalfPixelsAModule) {
    // Light comes last here, unlike in the table above: {20, 35, 0, 0, 0.5} is version 20 turned
    // 35 degrees with light 0.5 and neither blur nor noise.
    struct Case {
        int vers;
        double angle, blur, noise, light;
    } cases[] = {
        {4, 0, 0, 0, 0},     {12, 0, 0, 0, 0},     {20, 0, 0, 0, 0},    {20, 20, 0, 0, 0},
        {40, 20, 0, 0, 0},   {84, 0, 0, 0, 0},     {12, 90, 0.5, 0, 0}, {20, 0, 0, 6, 0},
        {20, 35, 0, 0, 0.5}, {40, 180, 0.5, 4, 0}, {4, 270, 0, 4, 0.4}, {84, 20, 0, 0, 0},
    };
    TestDecoder dec({{decoderParam_HAXNenable, 1}});
    int reads = 0;
    for (const Case &c : cases) {
        const std::string data = "Han Xin " + std::to_string(c.vers) + " at 2.5 px 0123456789";
        const SymbolModules &m =
            zintSymbol("HANXIN", data, {"--vers=" + std::to_string(c.vers)}, 1);
        ShotConditions s;
        // Fixed for every row: version 84, with 2 * 84 + 21 = 189 modules a side, spans about 472
        // pixels.
        s.module = 2.5;
        s.angle = c.angle;
        s.blur = c.blur;
        s.noise = c.noise;
        s.light = c.light;
        dec.decode(renderConditions(m, s));
        const bool read = !dec.results.empty() && dec.results[0].text == data;
        for (const Delivered &d : dec.results)
            EXPECT_EQ(d.text, data) << "misread, version " << c.vers;
        reads += read;
        std::printf("version %d at 2.5 px, %.0f degrees, blur %.1f, noise %.0f, light %.1f: %s\n",
                    c.vers, c.angle, c.blur, c.noise, c.light, read ? "read" : "not read");
    }
    // Five of the 12 rows may go unread.
    EXPECT_GE(reads, 7);
}

} // namespace
