// Postal symbols read from whole images through the decoder interface,
// with their enables (properties 153-160, 164) set.
#include <gtest/gtest.h>

#include "postal_support.h"
#include "render.h"
#include "support/decoder_harness.h"

namespace {

const std::vector<std::pair<int, int>> kPostalEnables = {
    {153, 1}, {154, 1}, {155, 1}, {156, 1}, {157, 1}, {158, 1}, {159, 1}, {160, 1}, {164, 1}};

std::vector<Delivered> readImage(const SymbolModules &m, double module, double angle,
                                 const std::vector<std::pair<int, int>> &props) {
    const GreyImage img = renderPostalScene(m, module, angle);
    TestDecoder dec(props);
    dec.decode(img);
    return dec.results;
}

TEST(PostalImage, ReadsEveryPostalCode) {
    struct Case {
        SymbolModules modules;
        const char *text;
        uint32_t bit;
        char modifier;
    };
    const std::vector<Case> cases = {
        {postalShape(zintSymbol("POSTNET", "123456789")), "1234567895", 1u << 12, 't'},
        {postalShape(zintSymbol("PLANET", "12345678901")), nullptr, 1u << 13, 'e'},
        {postalShape(zintSymbol("USPS_IMAIL", "01234567094987654321-012345678")),
         "01234567094987654321012345678", 1u << 14, 'i'},
        {postalShape(zintSymbol("AUSPOST", "12345678ABCDE")), nullptr, 1u << 15, 'a'},
        {postalShape(zintSymbol("KIX", "2500GG30X2")), "2500GG30X2", 1u << 16, 'd'},
        {postalShape(zintSymbol("JAPANPOST", "6540123789-A-K-Z")), nullptr, 1u << 17, 'j'},
        {postalShape(zintSymbol("RM4SCC", "SN34RD1A")), "SN34RD1A", 1u << 18, 'r'},
        {postalModules(
             upuStates(UpuFields{3, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 123456789, 3}, 75), true),
         "J18DWIUABCH000123456789N", 1u << 19, 'u'},
        {postalModules(canadaPostStates("K1A0B1APT 12", 49), true), "K1A0B1APT 12", 1u << 24, 'c'},
    };
    for (const Case &c : cases) {
        for (double angle : {0.0, 93.0, 183.0, 275.0}) {
            const std::vector<Delivered> got = readImage(c.modules, 2.5, angle, kPostalEnables);
            EXPECT_EQ(got.size(), 1u) << c.bit << " at " << angle;
            if (got.size() != 1)
                continue;
            if (c.text != nullptr) {
                EXPECT_EQ(got[0].text, c.text) << angle;
            }
            EXPECT_EQ(got[0].symbologyEx, c.bit);
            EXPECT_EQ(got[0].aimSymbology, 'X');
            EXPECT_EQ(got[0].aimModifier, c.modifier);
        }
    }
}

TEST(PostalImage, NothingWithoutTheEnable) {
    const SymbolModules rm = postalShape(zintSymbol("RM4SCC", "SN34RD1A"));
    EXPECT_TRUE(readImage(rm, 2.5, 0, {{153, 1}}).empty());
    EXPECT_TRUE(readImage(rm, 2.5, 0, {}).empty());
}

} // namespace
