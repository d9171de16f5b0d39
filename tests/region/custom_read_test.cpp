// The custom eight-digit read (property 356): four Code 128 values below
// 100 and a check value between a one-module bar and a two-module bar, no
// start or stop character; 33 elements on a scan line.
#include <gtest/gtest.h>

#include "support/decoder_harness.h"
#include "kxd.h"
#include "support/scenes.h"

namespace {

// The characters between start and stop of a Code 128 set C symbol (its
// four values and check), framed by the custom read's end bars. `check`
// takes the check character from another symbol's dump.
SymbolModules customSymbol(const char *digits, const char *checkFrom) {
    const SymbolModules &a = zintSymbol("CODE128", digits, {}, 30);
    const SymbolModules &b = zintSymbol("CODE128", checkFrom, {}, 30);
    SymbolModules m;
    m.rows = 1;
    m.rowHeights = {30};
    std::vector<uint8_t> cells = {1, 0};
    for (int c = 11; c < 55; ++c)
        cells.push_back(a.dark(c, 0) ? 1 : 0);
    for (int c = 55; c < 66; ++c)
        cells.push_back(b.dark(c, 0) ? 1 : 0);
    cells.push_back(1);
    cells.push_back(1);
    m.cols = static_cast<int>(cells.size());
    m.cells = cells;
    return m;
}

TEST(RegionCustomRead, ThirtyThreeElementsReadAsEightDigits) {
    const SymbolModules m = customSymbol("12345678", "12345678");
    ASSERT_EQ(m.cols, 59);
    for (double angle : {0.0, 180.0, 25.0}) {
        SCOPED_TRACE(angle);
        Scene sc;
        sc.module = 3;
        sc.angle = angle;
        sc.blur = 0.5;
        sc.noise = 2;
        TestDecoder dec({{decoderParam_searchOption30, 1}});
        dec.decode(renderScene(m, sc, nullptr));
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, "12345678");
        EXPECT_EQ(dec.results[0].symbology, 0u);
        EXPECT_EQ(dec.results[0].symbologyEx, 0x80000000u);
        EXPECT_EQ(dec.results[0].aimSymbology, 'C');
        EXPECT_EQ(dec.results[0].aimModifier, '0');
        // Without the property nothing reads the line.
        TestDecoder plain;
        plain.decode(renderScene(m, sc, nullptr));
        EXPECT_TRUE(plain.results.empty());
    }
}

TEST(RegionCustomRead, WrongCheckReadsNothing) {
    const SymbolModules m = customSymbol("12345678", "12345679");
    Scene sc;
    sc.module = 3;
    TestDecoder dec({{decoderParam_searchOption30, 1}});
    dec.decode(renderScene(m, sc, nullptr));
    EXPECT_TRUE(dec.results.empty());
}

} // namespace
