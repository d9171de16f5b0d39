// Read rate of the region path's cases through KXD_Decode: symbols printed
// close to a dark frame, scratched or partly covered, over module sizes,
// angles, blur and noise. The figures stay as a floor; nothing may misread.
// KX_REGION_SOAK=N runs N shots per symbol instead (a scratch soak), with
// KX_REGION_SEED, with KX_REGION_ALL every symbology enabled, and with
// KX_REGION_OFF the region path replaced by one that reads nothing (to tell
// what the other paths read and misread); KX_REGION_ONLY=TYPE keeps one
// zint type; KX_REGION_SHOT=K decodes only shot K of the soak (to trace one).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "support/decoder_harness.h"
#include "frame/search_locators.h"
#include "kxd.h"
#include "linear/search_api.h"
#include "support/scenes.h"

namespace {

struct Symbol {
    const char *type;
    const char *data;
    const char *text;
};

const Symbol kSymbols[] = {
    {"CODE39", "REGION-39", "REGION-39"},
    {"CODE128", "Region 128 x", "Region 128 x"},
    {"C25INTER", "0123456789", "0123456789"},
    {"EANX", "590123412345", "5901234123457"},
};

constexpr double kModules[] = {1.5, 2, 3, 4};

struct Tally {
    int shots = 0, reads = 0, wrong = 0;
};

// One shot of the table: the damage cycles through frame, scratches and a
// cover, each with the frame or without; the rest comes from the seed.
Scene shot(const SymbolModules &m, double module, int index, std::mt19937 &rng) {
    std::uniform_real_distribution<double> unit(0, 1);
    Scene sc;
    sc.module = module;
    sc.angle = 360 * unit(rng);
    sc.blur = 0.3 + 0.7 * unit(rng);
    sc.noise = 2 + 6 * unit(rng);
    sc.seed = static_cast<uint32_t>(rng());
    const double w = m.cols, h = m.height();
    const double gaps[] = {0.5, 1, 2, 3};
    const int kind = index % 3;
    if (kind == 0 || unit(rng) < 0.5)
        sc.frameGap = gaps[static_cast<int>(unit(rng) * 4) % 4];
    if (kind == 1) {
        const int n = 2 + static_cast<int>(unit(rng) * 2);
        for (int k = 0; k < n; ++k) {
            const double a = (20 + 25 * unit(rng)) * (unit(rng) < 0.5 ? -1 : 1);
            sc.scratches.push_back({w * (0.15 + 0.7 * unit(rng)), h * (0.2 + 0.6 * unit(rng)), a,
                                    1 + unit(rng), unit(rng) < 0.5});
        }
    } else if (kind == 2) {
        const double u0 = w * (0.1 + 0.6 * unit(rng)), v0 = h * 0.6 * unit(rng);
        sc.covers.push_back({u0, v0, u0 + w * 0.25, v0 + h * 0.4, 25});
    }
    return sc;
}

int32_t noRegionPath(DecoderContext *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -14;
}

TEST(RegionRate, DamagedAndFramedSymbols) {
    const char *soak = std::getenv("KX_REGION_SOAK");
    SearchLocators withoutRegion = searchLocatorsDefault;
    withoutRegion.lctbgt00 = noRegionPath;
    if (std::getenv("KX_REGION_OFF") != nullptr)
        search_setLocatorsForTests(&withoutRegion);
    const int perSymbol = soak != nullptr ? std::atoi(soak) : 48;
    Tally bySize[4], total;
    const char *only = std::getenv("KX_REGION_ONLY");
    const char *oneShot = std::getenv("KX_REGION_SHOT");
    for (const Symbol &s : kSymbols) {
        if (only != nullptr && std::string(only) != s.type)
            continue;
        const SymbolModules &m = zintSymbol(s.type, s.data, {}, 30);
        ASSERT_GT(m.cols, 0) << s.type;
        TestDecoder dec;
        if (std::getenv("KX_REGION_ALL") != nullptr)
            dec.set(decoderParam_enableAll, 1);
        const char *seed = std::getenv("KX_REGION_SEED");
        std::mt19937 rng(seed != nullptr ? static_cast<uint32_t>(std::atoi(seed)) : 1234u);
        Tally t;
        for (int i = 0; i < perSymbol; ++i) {
            const int size = i % 4;
            const Scene sc = shot(m, kModules[size], i / 4, rng);
            if (oneShot != nullptr && std::atoi(oneShot) != i)
                continue;
            dec.decode(renderScene(m, sc, nullptr));
            bool ok = false;
            for (const Delivered &d : dec.results) {
                if (d.text == s.text) {
                    ok = true;
                } else {
                    ++t.wrong;
                    ADD_FAILURE() << s.type << " misread as \"" << d.text << "\" (shot " << i
                                  << ", symbology 0x" << std::hex << d.symbology << "/0x"
                                  << d.symbologyEx << std::dec << ")";
                }
            }
            ++t.shots;
            t.reads += ok;
            ++bySize[size].shots;
            bySize[size].reads += ok;
        }
        std::printf("%-9s %3d/%3d read\n", s.type, t.reads, t.shots);
        total.shots += t.shots;
        total.reads += t.reads;
        total.wrong += t.wrong;
    }
    for (int k = 0; k < 4; ++k)
        std::printf("%.1f px/module: %d/%d\n", kModules[k], bySize[k].reads, bySize[k].shots);
    search_setLocatorsForTests(nullptr);
    std::printf("total %d/%d, %d misread\n", total.reads, total.shots, total.wrong);
    EXPECT_EQ(total.wrong, 0);
    // Measured 180 of 192 (1.5 px 41/48, 2 px 45/48, 3 px 46/48, 4 px 48/48).
    if (soak == nullptr) {
        EXPECT_GE(total.reads, 179);
    }
}

// Shots of the Interleaved 2 of 5 soak (seed, shot) that misread: light
// scratches at 20-45 degrees to the scan lines ended regions inside the
// symbol ("01234567", its first characters and a stop taken from the fifth)
// or spoiled one character alike on neighbouring lines whose votes then
// decided it. In (5, 6) the two-line fallback read "01234567" on a line
// that left the bars across their ends; in (7, 184) the line path's
// up-sampled re-decode voted "01234567" where a dark scratch hid the rest
// of the symbol. Each is read exactly or not at all.
TEST(RegionRate, ScratchedInterleavedShotsNeverMisread) {
    const struct {
        uint32_t seed;
        int shot;
    } cases[] = {{2, 246}, {4, 102}, {1, 114}, {1, 185}, {1, 187}, {2, 304},
                 {3, 7},   {3, 29},  {3, 244}, {5, 6},   {7, 184}};
    const Symbol &s = kSymbols[2];
    const SymbolModules &m = zintSymbol(s.type, s.data, {}, 30);
    ASSERT_GT(m.cols, 0);
    TestDecoder dec;
    int reads = 0;
    for (const auto &c : cases) {
        // The soak's shots come one after another from one generator.
        std::mt19937 rng(c.seed);
        Scene sc;
        for (int i = 0; i <= c.shot; ++i)
            sc = shot(m, kModules[i % 4], i / 4, rng);
        dec.decode(renderScene(m, sc, nullptr));
        for (const Delivered &d : dec.results) {
            EXPECT_EQ(d.text, s.text) << "seed " << c.seed << " shot " << c.shot;
            reads += d.text == s.text;
        }
    }
    // Measured: 4 of the 9 read right.
    EXPECT_GE(reads, 4);
}

} // namespace
