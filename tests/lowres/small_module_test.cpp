// Code 128, EAN-13 and Interleaved 2 of 5 at 1.1 and 1.3 pixels a module
// (the symbols as zint draws them at one pixel a module, resampled), plain,
// blurred by 0.7 pixel and turned 8 degrees: read through the library with
// the grey-level readers of small candidates (property 602 at 2), exact
// text, nothing else delivered.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kxd.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"

namespace {

struct SmallSymbol {
    const char *type, *data, *text;
};
const SmallSymbol kSymbols[] = {
    {"CODE128", "Hello-128", "Hello-128"},     {"CODE128", "LOWRES128", "LOWRES128"},
    {"EANX", "590123412345", "5901234123457"}, {"EANX", "400638133393", "4006381333931"},
    {"C25INTER", "12345678", "12345678"},      {"C25INTER", "1234567890", "1234567890"},
};
struct SmallShot {
    const char *name;
    double blur, angle;
};
const SmallShot kShots[] = {{"plain", 0, 0}, {"blur 0.7", 0.7, 0}, {"turned 8", 0, 8}};
const double kModules[] = {1.1, 1.3};

GreyImage smallShot(const SymbolModules &m, double module, const SmallShot &shot) {
    SymbolPlacement place;
    place.modules = &m;
    place.moduleSize = module;
    place.angleDeg = shot.angle;
    RenderOptions opts;
    opts.width = 400;
    opts.height = 200;
    opts.blurSigma = shot.blur;
    return render_symbol(place, opts);
}

TEST(LowResSmallModules, TableThroughTheLibrary) {
    int reads = 0, shots = 0, misreads = 0;
    for (const SmallSymbol &s : kSymbols) {
        const SymbolModules &m = zintSymbol(s.type, s.data, {}, 30);
        std::printf("%-9s %-13s", s.type, s.data);
        for (double module : kModules)
            for (const SmallShot &shot : kShots) {
                const GreyImage img = smallShot(m, module, shot);
                TestDecoder dec({{602, 2}});
                dec.decode(img);
                ++shots;
                bool read = false;
                for (const Delivered &d : dec.results) {
                    if (d.text == s.text) {
                        read = true;
                    } else {
                        ++misreads;
                        ADD_FAILURE() << s.type << " " << s.data << " at " << module << " px, "
                                      << shot.name << ": misread as " << d.text;
                    }
                }
                reads += read ? 1 : 0;
                std::printf(" %.1f %s:%s", module, shot.name, read ? "read" : "--");
            }
        std::printf("\n");
    }
    std::printf("read %d of %d\n", reads, shots);
    EXPECT_EQ(misreads, 0);
    // Measured 36 of 36 (33 while a start that the line path found but
    // could not decode never went on to the region path and its grey-level
    // readers: EAN-13 at 1.1 px blurred and "Hello-128" at 1.1 px plain).
    EXPECT_GE(reads, 35);
}

// Code 128 and Interleaved 2 of 5 at 1.1 px a module, blurred: without the
// grey-level readers the decode reports the bar regions of small modules it
// could not read (KXD_GetSearchReasons), the reason a
// caller has to try again with them; with them on it reads the symbol and
// reports none; a plain frame has none.
TEST(LowResSmallModules, TheDecodeReportsRegionsOfSmallModulesLeftUnread) {
    for (const SmallSymbol &s : {kSymbols[0], kSymbols[4]}) {
        SCOPED_TRACE(s.data);
        const GreyImage img = smallShot(zintSymbol(s.type, s.data, {}, 30), 1.1, kShots[1]);
        KXD_SearchReasons r{};
        {
            TestDecoder dec;
            dec.decode(img);
            EXPECT_TRUE(dec.results.empty());
            ASSERT_EQ(KXD_GetSearchReasons(dec.handle(), &r), 0);
            EXPECT_GT(r.smallModuleRegions, 0);
            EXPECT_LE(r.smallModuleRegions, r.candidates);
        }
        {
            TestDecoder dec({{602, 2}});
            dec.decode(img);
            ASSERT_EQ(dec.results.size(), 1u);
            EXPECT_EQ(dec.results[0].text, s.text);
            ASSERT_EQ(KXD_GetSearchReasons(dec.handle(), &r), 0);
            EXPECT_EQ(r.smallModuleRegions, 0);
        }
    }
    GreyImage plain;
    plain.width = 400;
    plain.height = 200;
    plain.pixels.assign(400 * 200, 200);
    TestDecoder dec;
    dec.decode(plain);
    KXD_SearchReasons r{};
    ASSERT_EQ(KXD_GetSearchReasons(dec.handle(), &r), 0);
    EXPECT_EQ(r.smallModuleRegions, 0);
}

} // namespace
