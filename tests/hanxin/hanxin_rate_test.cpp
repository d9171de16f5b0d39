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
        s.frame = c.barrel != 0 ? 1.6 : 0;
        dec.decode(renderConditions(m, s));
        const bool read = !dec.results.empty() && dec.results[0].text == data;
        for (const Delivered &d : dec.results)
            EXPECT_EQ(d.text, data) << "misread, version " << c.vers;
        reads += read;
        std::printf(
            "version %d at %.1f px, %.0f degrees, tilt %.0f, barrel %.2f, light %.1f, blur %.1f: "
            "%s\n",
            c.vers, c.module, c.angle, c.tilt, c.barrel, c.light, c.blur,
            read ? "read" : "not read");
    }
    EXPECT_GE(reads, 10);
}

} // namespace
