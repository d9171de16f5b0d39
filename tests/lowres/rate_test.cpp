// Read rate of the low-resolution readers over synthesised profiles from
// 0.7 to 4 samples a module, two blurs, two noise levels, random phases and
// both directions. The figures stay as a floor; nothing may misread.
// KX_LOWRES_SOAK=N runs N rounds with other seeds instead (a scratch soak).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "lowres_support.h"
#include "support/zint_symbol.h"

namespace {

TEST(LowResRate, TableAndNoMisread) {
    const struct {
        const char *type, *data;
        std::vector<std::string> zint;
        int msiCheck;
        const char *text;
        int floor;
    } symbols[] = {
        {"CODE39", "RATE-39", {}, 0, "RATE-39", 43},
        {"C25INTER", "12345678", {}, 0, "12345678", 16},
        {"CODABAR", "A31117013B", {}, 0, "31117013", 38},
        {"MSI_PLESSEY", "4417021", {"--vers=1"}, 1, "44170215", 47},
        {"CODE128B", "Rate-128", {}, 0, "Rate-128", 46},
        {"CODE93", "Rate-93", {}, 0, "Rate-93", 30},
        {"UPCA", "03600029145", {}, 0, "036000291452", 39},
        {"EANX", "400638133393", {}, 0, "4006381333931", 37},
        {"EANX", "5512345", {}, 0, "55123457", 36},
        {"UPCE", "042100", {}, 0, "00421001", 38},
    };
    // Measured (of 56 each): Code 39 45, Interleaved 2 of 5 18 (it leaves
    // modules above two samples to the other readers), Codabar 40, MSI 49, Code 128 48
    // (43 while its equally black wide bars hid the stop and start),
    // Code 93 32 (blur 0.8 module costs it most below two samples), UPC-A 40,
    // EAN-13 39, EAN-8 37, UPC-E 39. The UPC/EAN module is the region between
    // the quiet zones (first to last dark sample) over the form's module
    // count, and must lie between 0.70 and 4 samples: at 0.7 it comes out as
    // 711/1024 and at 4.0 as 4106 to 4128/1024 in every shot of UPC-A and
    // EAN-13 (the blur widens the region), so those two columns lie just
    // outside the window and give next to nothing; at 0.75-0.8 and 3.7-3.8
    // the same shots read. From 1.0 to 3.0 they read 40, 39, 37 and 39 of
    // 40; in a ten-round soak UPC-A 390, EAN-13 374 and UPC-E 400 of 560.
    const double spms[] = {0.7, 1.0, 1.3, 1.7, 2.2, 3.0, 4.0};
    const char *soak = std::getenv("KX_LOWRES_SOAK");
    const int rounds = soak != nullptr ? std::atoi(soak) : 1;
    int misreads = 0;
    for (const auto &s : symbols) {
        const SymbolModules &m = zintSymbol(s.type, s.data, s.zint, 1);
        ProfileReader reader({{143, 1}, {241, s.msiCheck}});
        std::mt19937 rng(soak != nullptr ? 1000 + static_cast<uint32_t>(rounds) : 2024);
        int reads = 0, shots = 0;
        std::printf("%-12s", s.type);
        for (double spm : spms) {
            int here = 0, total = 0;
            for (int round = 0; round < rounds; ++round)
                for (double blur : {0.4, 0.8})
                    for (double noise : {0.0, 4.0})
                        for (bool reversed : {false, true}) {
                            ProfileOptions o;
                            o.samplesPerModule = spm;
                            o.blurSigma = blur;
                            o.noiseSigma = noise;
                            o.reversed = reversed;
                            o.phase = std::uniform_real_distribution<double>(0, 1)(rng);
                            o.seed = static_cast<uint32_t>(rng());
                            o.quietZone = std::max(10.0, 45 / spm);
                            const LineRead r = reader.read(synth_profile(m, o));
                            ++total;
                            if (!r.decoded)
                                continue;
                            if (r.text == s.text) {
                                ++here;
                            } else {
                                ++misreads;
                                ADD_FAILURE()
                                    << s.type << " misread as " << r.text << " at " << spm
                                    << " (symbology 0x" << std::hex << r.symbology << std::dec
                                    << ", blur " << blur << ", noise " << noise
                                    << (reversed ? ", reversed" : "") << ", phase " << std::hexfloat
                                    << o.phase << std::defaultfloat << ", seed " << o.seed << ")";
                            }
                        }
            std::printf(" %.1f:%2d/%2d", spm, here, total);
            reads += here;
            shots += total;
        }
        std::printf("  %d/%d\n", reads, shots);
        if (soak == nullptr) {
            EXPECT_GE(reads, s.floor) << s.type;
        }
    }
    EXPECT_EQ(misreads, 0);
}

// Shots from the soak that were misread; each must give the right text or
// nothing (the soak's round, KX_LOWRES_SOAK=N, draws them from seed
// 1000 + N).
TEST(LowResRate, SoakShotsAreNotMisread) {
    const struct {
        const char *type, *data, *text;
        double spm, blur, noise, phase;
        bool reversed;
        uint32_t seed;
    } shots[] = {
        {"CODE39", "RATE-39", "RATE-39", 0.7, 0.8, 4, 0x1.80755c876cd6ep-2, false, 564885457},
        {"UPCE", "042100", "00421001", 1.0, 0.8, 4, 0x1.08b84ad79781p-2, true, 2356500282},
        // Two-module bars one grey level lighter than the threshold left
        // out, and the digits refitted around them with the three-module
        // bar of a 9 as light as the two-module bars ("036000995459").
        {"UPCA", "03600029145", "036000291452", 1.0, 0.8, 0, 0x1.f97a5de648f69p-1, false,
         1784289261},
        {"UPCA", "03600029145", "036000291452", 1.0, 0.8, 0, 0x1.2d7972a11a591p-6, true,
         2425188105},
        // A wiggle at the quiet zone's edge passed for a stop's outer bar
        // with a merged maximum inside it: an EAN-8 read as Code 128
        // "zzk2.".
        {"EANX", "5512345", "55123457", 2.2, 0.8, 4, 0x1.aa247f7c652a8p-3, false, 1144703941},
        // Code 128 ends found at 0.4 samples a module inside a UPC-E: 24
        // digits of Code C.
        {"UPCE", "042100", "00421001", 1.3, 0.4, 4, 0x1.5c93e5a139375p-1, false, 635445269},
    };
    ProfileReader reader({{143, 1}, {241, 1}});
    for (const auto &s : shots) {
        const SymbolModules &m = zintSymbol(s.type, s.data, {}, 1);
        ProfileOptions o;
        o.samplesPerModule = s.spm;
        o.blurSigma = s.blur;
        o.noiseSigma = s.noise;
        o.reversed = s.reversed;
        o.phase = s.phase;
        o.seed = s.seed;
        o.quietZone = std::max(10.0, 45 / s.spm);
        const LineRead r = reader.read(synth_profile(m, o));
        if (r.decoded) {
            EXPECT_EQ(r.text, s.text) << s.type << " at " << s.spm;
        }
    }
}

} // namespace
