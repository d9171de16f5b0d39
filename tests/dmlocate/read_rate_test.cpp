// Read rate of Data Matrix through KXD_Decode over a fixed table of shots:
// sizes 10 x 10 to 144 x 144, 2 to 8 pixels a module, any angle, tilt, blur
// and noise, both polarities and dot-peened renders. The rate is a floor
// for regressions; a misread fails at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

#include "dmlocate_support.h"
#include "kxd.h"

namespace {

// The side is in modules. The codewords value serves as the number of digits to encode; Data
// Matrix packs two digits into a codeword, so 36 digits fill about half of a 24 x 24 symbol.
struct Size {
    int version, side, codewords;
};
// The test picks rows by index, so their order matters: dotted kinds draw from rows 1 to 7, the
// others from the whole table.
const Size kSizes[] = {{1, 10, 3},    {2, 12, 5},    {3, 14, 8},      {4, 16, 12},
                       {5, 18, 18},   {6, 20, 22},   {8, 24, 36},     {10, 32, 62},
                       {12, 40, 114}, {14, 48, 174}, {15, 52, 204},   {16, 64, 280},
                       {18, 80, 456}, {20, 96, 696}, {22, 120, 1050}, {24, 144, 1558}};

// kKinds must stay last, as it is the number of kinds, and kKindNames must keep the same order.
enum Kind { kPlain, kTilt, kBlurNoise, kLightOnDark, kDots, kLightDots, kKinds };
const char *const kKindNames[kKinds] = {"plain",         "tilt",     "blur+noise",
                                        "light on dark", "dots 359", "light dots 360"};

// All shots draw from one generator with a fixed seed, so an added or removed draw changes every
// later shot. The standard leaves the distributions' algorithms open, so another standard library
// may produce a different table.
TEST(DmReadRate, MixedTable) {
    std::mt19937 rng(4270);
    auto uni = [&](double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng);
    };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    constexpr int kShots = 144;
    int reads = 0;
    std::map<int, std::pair<int, int>> byKind;
    for (int i = 0; i < kShots; ++i) {
        const Kind kind = static_cast<Kind>(i % kKinds);
        const bool dotted = kind == kDots || kind == kLightDots;
        // Dots on 12 x 12 to 26 x 26 at 5 to 10 pixels; the rest anywhere,
        // large symbols at small modules so that the frames stay small.
        const Size &z = dotted ? kSizes[pick(1, 7)] : kSizes[pick(0, 15)];
        double module = dotted ? uni(5, 10) : uni(2, 8);
        // A side of 144 at 8 pixels a module would span 1152 pixels; eight steps bring the module
        // to about 2.18 and the span to about 314.
        while (z.side * module > 360)
            module *= 0.85;
        if (module < 2)
            module = 2;
        dmtest::Shot s;
        s.zint = {"--vers=" + std::to_string(z.version)};
        s.text = dmtest::digits(z.codewords, static_cast<uint32_t>(i + 1));
        s.module = module;
        s.angle = uni(0, 360);
        s.seed = static_cast<uint32_t>(i + 1);
        s.noise = 2;
        s.supersample = 3;
        // A module of 2 pixels gets 8 modules of margin; at 6.4 pixels, 16 pixels would be only
        // 2.5 modules, so the minimum of 3 applies.
        s.quietZone = 16 / module > 3 ? 16 / module : 3; // at least 16 pixels
        dmtest::Props props;
        switch (kind) {
        case kPlain:
            break;
        case kTilt:
            s.tiltX = uni(-30, 30);
            s.tiltY = uni(-20, 20);
            s.blur = 0.4;
            break;
        case kBlurNoise:
            s.blur = uni(0.5, 1.2);
            s.noise = uni(4, 10);
            break;
        case kLightOnDark:
            s.lightOnDark = true;
            s.blur = 0.5;
            break;
        case kDots:
        case kLightDots:
            s.dots = true;
            s.dotSize = uni(0.7, 0.9);
            s.dotJitter = 0.1;
            s.texture = 20;
            s.lightOnDark = kind == kLightDots;
            props.push_back(
                {kind == kDots ? decoderParam_DPMdotPeenDL : decoderParam_DPMdotPeenLD, 1});
            break;
        default:
            break;
        }
        std::array<double, 8> truth{};
        const GreyImage img = dmtest::render(s, &truth);
        ASSERT_GT(img.width, 0);
        const dmtest::Decoded d = dmtest::decode(img, props);
        bool read = false;
        for (const auto &f : d.results) {
            // A wrong text fails the test here whatever the final rate, while a shot without
            // results only lowers the rate.
            EXPECT_EQ(f.text, s.text) << "misread, shot " << i;
            read = read || f.text == s.text;
        }
        EXPECT_LE(d.results.size(), 1u) << "shot " << i;
        reads += read ? 1 : 0;
        auto &k = byKind[kind];
        ++k.first;
        k.second += read ? 1 : 0;
    }
    // The map is ordered by its key, so the lines print in enum order, each kind with 144 / 6 = 24
    // shots.
    for (const auto &[kind, n] : byKind)
        std::printf("  %-16s %d / %d\n", kKindNames[kind], n.second, n.first);
    std::printf("  Data Matrix read rate: %d / %d\n", reads, kShots);
    // Leaves room for two unread shots out of 144.
    EXPECT_GE(reads, 142);
}

} // namespace
