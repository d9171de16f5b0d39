// DotCode symbols from zint rendered as dots by the toolkit and decoded
// through KXD_Decode: sizes, masks, dot pitches and angles, the data kinds,
// light dots on dark, mirrored symbols and the reported corners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/settings.h"
#include "kxd.h"
#include "render.h"
#include "support/decoder_harness.h"

namespace {

// Each test describes a symbol as a Shot, renderShot turns it into a grey image, and a fresh
// TestDecoder set up with property pairs reads that image. decodeShot joins the last two steps for
// most tests, while the structured append test runs them itself. Every decoder here gets the
// DotCode enable property, and the other properties are added only where a test is about them.
// Tests that check corners pass a RenderedSymbol through to the renderer and compare the decoded
// corners with it.
constexpr int kDotCodeEnable = 133;
constexpr int kDotCodePolarity = 215;
constexpr int kDotCodeMirror = 223;
constexpr int kAimIdentifier = 264;

// The tests fill this by position, so the order of the first five fields matters; the flags, blur
// and noise are set by name afterwards.
struct Shot {
    std::string data;
    std::vector<std::string> zint;
    double pitch;
    double angle;
    double dotSize = 0.75;
    bool lightOnDark = false;
    bool mirror = false;
    double blur = 0;
    double noise = 0;
};

// Dot jitter and quiet zone are the same for all shots; the rest comes from the Shot. placed may
// be null when the corners are not needed.
GreyImage renderShot(const Shot &s, RenderedSymbol *placed) {
    SymbolPlacement p;
    p.moduleSize = s.pitch;
    p.angleDeg = s.angle;
    p.dots = true;
    p.dotDiameter = s.dotSize;
    p.dotJitter = 0.1;
    p.mirror = s.mirror;
    p.lightOnDark = s.lightOnDark;
    p.quietZone = 6;
    RenderOptions o;
    o.blurSigma = s.blur;
    o.noiseSigma = s.noise;
    // The seed depends on pitch and angle alone, so reruns repeat it: 7 px at 30 degrees gives
    // 730, and every DataKinds shot uses 800.
    o.seed = static_cast<uint32_t>(s.pitch * 100 + s.angle);
    ZintOptions z;
    z.extraArgs = s.zint;
    std::string err;
    return render_zint("DOTCODE", s.data, p, o, placed, &err, z);
}

// Decodes the shot; the one delivered result, or none.
std::vector<Delivered> decodeShot(const Shot &s, const std::vector<std::pair<int, int>> &props,
                                  RenderedSymbol *placed = nullptr) {
    RenderedSymbol where;
    const GreyImage img = renderShot(s, placed ? placed : &where);
    // Without this check a failed render would look like a refused symbol and satisfy the tests
    // that expect no result.
    EXPECT_GT(img.width, 0) << s.data;
    TestDecoder dec(props);
    dec.decode(img);
    return dec.results;
}

TEST(DotCodeImage, SizesMasksPitchesAndAngles) {
    struct Case {
        int cols;
        int mask;
        double pitch;
        double angle;
        double dotSize;
    };
    // The angles go round the circle in steps of 30 degrees, and each mask from 0 to 7 occurs at
    // least once.
    const std::vector<Case> cases = {
        {13, 0, 6, 0, 0.8},   {13, 4, 7, 30, 0.9},  {16, 1, 8, 60, 0.7},   {20, 5, 6, 90, 0.75},
        {24, 2, 7, 120, 0.6}, {28, 6, 8, 150, 0.8}, {30, 3, 6, 180, 0.75}, {34, 7, 7, 210, 0.9},
        {36, 0, 8, 240, 0.7}, {40, 2, 6, 270, 0.8}, {40, 5, 8, 300, 0.75}, {22, 1, 5, 330, 0.8},
    };
    for (const Case &c : cases) {
        // The data names its own case, such as "DotCode 13/4" for 13 columns and mask 4, so a
        // failure message identifies it.
        Shot s{"DotCode " + std::to_string(c.cols) + "/" + std::to_string(c.mask),
               {"--cols=" + std::to_string(c.cols), "--mask=" + std::to_string(c.mask)},
               c.pitch,
               c.angle,
               c.dotSize};
        RenderedSymbol placed;
        const auto got = decodeShot(s, {{kDotCodeEnable, 1}}, &placed);
        ASSERT_EQ(got.size(), 1u) << s.data << " at " << c.pitch << " px, " << c.angle << " deg";
        EXPECT_EQ(got[0].text, s.data);
        EXPECT_EQ(got[0].symbology, SYM_DOTCODE);
        EXPECT_EQ(got[0].aimSymbology, 'J');
        EXPECT_EQ(got[0].aimModifier, '0');
        // The corners may be off by at most one dot pitch, so the tolerance grows with the symbol.
        EXPECT_LE(cornerError(got[0], placed), c.pitch) << s.data;
    }
}

TEST(DotCodeImage, DataKinds) {
    // These stay separate strings because a hex escape takes in all hex digits after it: "\x1d"
    // written directly before "2112345" would become one overlong character.
    const std::string gs = "\x1d", rs = "\x1e", eot = "\x04";
    struct Case {
        std::string data;
        std::vector<std::string> zint;
        std::string text;
        int modifier; // the digit of the AIM modifier
    };
    // In the GS1 case a separator follows only the variable-length field 10, not the fixed-length
    // 01. With an ECI the text gains a six-digit prefix and its backslash is doubled. The binary
    // case gives its length, 7, because the text would otherwise end at its first zero byte.
    const std::vector<Case> cases = {
        {"12345678abc", {}, "12345678abc", 0},
        {"[01]12345678901231[10]ABCDEFGH[21]12345",
         {"--gs1"},
         "0112345678901231"
         "10ABCDEFGH" +
             gs + "2112345",
         1},
        {"abc\\def", {"--eci=26"}, "\\000026abc\\\\def", 3},
        {"\\x00\\x00AB\\x00\\xff\\x10",
         {"--binary", "--esc"},
         std::string("\0\0AB\0\xff\x10", 7),
         0},
        {"[)>\\R05\\Gabc\\R\\E", {"--esc"}, "[)>" + rs + "05" + gs + "abc" + rs + eot, 0},
        {"[)>\\R12\\G1234\\R\\E", {"--esc"}, "[)>" + rs + "12" + gs + "1234" + rs + eot, 0},
        {"1712345610ABC", {}, "1712345610ABC", 0},
        {"init", {"--init"}, "init", 0},
    };
    for (const Case &c : cases) {
        Shot s{c.data, c.zint, 8, 0};
        const auto got = decodeShot(s, {{kDotCodeEnable, 1}, {kAimIdentifier, 1}});
        ASSERT_EQ(got.size(), 1u) << c.data;
        EXPECT_EQ(got[0].text, c.text) << c.data;
        EXPECT_EQ(got[0].aimModifier, '0' + c.modifier) << c.data;
    }
}

TEST(DotCodeImage, StructuredAppendReportsPositionAndCount) {
    // This is the second symbol of four, and the reported position counts from one.
    Shot s{"part two", {"--structapp=2,4"}, 7, 0};
    const GreyImage img = renderShot(s, nullptr);
    TestDecoder dec({{kDotCodeEnable, 1}});
    dec.decode(img);
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, "part two");
    EXPECT_EQ(dec.results[0].appendPosition, 2);
    EXPECT_EQ(dec.results[0].appendCount, 4);
}

TEST(DotCodeImage, PolarityAndMirror) {
    Shot light{"light dots", {}, 7, 60};
    light.lightOnDark = true;
    // Light dots are read under both settings, while setting 1 below refuses the same image.
    for (int setting : {0, -1}) {
        const auto got = decodeShot(light, {{kDotCodeEnable, 1}, {kDotCodePolarity, setting}});
        ASSERT_EQ(got.size(), 1u) << setting;
        EXPECT_EQ(got[0].text, "light dots");
        EXPECT_EQ(got[0].flags, 2);
    }
    EXPECT_TRUE(decodeShot(light, {{kDotCodeEnable, 1}, {kDotCodePolarity, 1}}).empty());

    Shot mirrored{"mirrored dots", {"--mask=2"}, 7, 0};
    mirrored.mirror = true;
    // The mirrored image gives nothing until the mirror property is set; the second call renders
    // it with the same seed.
    EXPECT_TRUE(decodeShot(mirrored, {{kDotCodeEnable, 1}}).empty());
    RenderedSymbol placed;
    const auto got = decodeShot(mirrored, {{kDotCodeEnable, 1}, {kDotCodeMirror, 1}}, &placed);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "mirrored dots");
    EXPECT_EQ(got[0].flags, 1);
    EXPECT_LE(cornerError(got[0], placed), 7.0);
}

TEST(DotCodeImage, BlurAndNoise) {
    Shot s{"blurred dots 12", {"--cols=24"}, 8, 30};
    s.blur = 1.0;
    s.noise = 8;
    const auto got = decodeShot(s, {{kDotCodeEnable, 1}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "blurred dots 12");
}

} // namespace
