// Light Aztec symbols on a dark ground, read with the polarity property at
// 0 (either polarity) and -1 (light on dark only): random data, compact and
// full-range, 2.5 to 6 px a module at every 15 degrees, plain and under
// blur and noise. Never a wrong text; the floor sits a few reads under
// what the table measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "aztec_support.h"
#include "kxd_properties.h"
#include "support/random_text.h"
#include "support/shot.h"
#include "support/zint_symbol.h"

namespace {

TEST(AztecPolarity, LightOnDarkRateTableAndNoMisread) {
    const struct { int vers, length; } symbols[] = {{2, 12}, {10, 60}};
    const std::vector<double> modules = {2.5, 3, 3.5, 4.5, 6};
    std::vector<double> angles;
    for (int a = 0; a < 360; a += 30)
        angles.push_back(a);
    const std::vector<RateCondition> conditions = {{"plain", 0, 0, 0},
                                                   {"blur 0.7, noise 8", 0, 0.7, 8}};
    ShotTally total;
    for (const auto &s : symbols) {
        const std::string text = randomText(211 + static_cast<uint32_t>(s.vers), s.length);
        const SymbolModules &m = zintSymbol("AZTEC", text, {"--vers=" + std::to_string(s.vers)});
        ASSERT_GT(m.cols, 0) << text;
        tallyLightOnDark(m, text, "Aztec layers " + std::to_string(s.vers), conditions, 11, modules,
                         angles, 15, decoderParam_AZTCpolarity, {}, &total);
    }
    std::printf("Aztec light on dark: %d of %d, %d misreads\n", total.reads, total.shots,
                total.misreads);
    EXPECT_EQ(total.misreads, 0);
    EXPECT_GE(total.reads, 238); // 240 of 240 when measured
}

// A light symbol cropped with half a module to two modules of its dark
// ground, at 10 px a module, with the QR Code road on as by default: the
// bull's-eye found on a sweep line goes to the Aztec locator with the centre
// the bull's-eye test gave (the QR finder's confirming probes once moved it
// 3.5 modules out, so that only a sweep line through the centre module
// read, inside 2.5 modules of dark). A dark symbol reads the same way.
TEST(AztecPolarity, LightSymbolInANarrowDarkMargin) {
    const SymbolModules &m = zintSymbol("AZTEC", "Negated 42", {}, 1);
    ASSERT_GT(m.cols, 0);
    for (bool lightOnDark : {true, false})
        for (double margin : {0.5, 1.0, 2.0}) {
            SCOPED_TRACE(testing::Message()
                         << (lightOnDark ? "light" : "dark") << " symbol, margin " << margin);
            SymbolPlacement p;
            p.modules = &m;
            p.moduleSize = 10;
            p.quietZone = margin;
            p.lightOnDark = lightOnDark;
            const GreyImage img = render_symbol(p, RenderOptions{});
            for (int polarity : {0, lightOnDark ? -1 : 1}) {
                AztecDecoder dec({{decoderParam_AZTCpolarity, polarity}});
                dec.decode(img);
                ASSERT_EQ(dec.reads.size(), 1u) << "polarity " << polarity;
                EXPECT_EQ(dec.reads[0].text, "Negated 42");
            }
        }
}

} // namespace
