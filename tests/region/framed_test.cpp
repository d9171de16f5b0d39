// Linear symbols printed up to a dark frame, read end to end through
// KXD_Decode by the region path where the line path refuses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "kxd.h"
#include "scenes.h"

namespace {

struct Symbol {
    const char *type;
    const char *data;
    const char *text;
    uint32_t symbology;
    int aim;
    int modifier;
};

const Symbol kSymbols[] = {
    {"CODE39", "ABC-1234", "ABC-1234", 1u << 10, 'A', '0'},
    {"CODE128", "KX4270 Region", "KX4270 Region", 1u << 13, 'C', '0'},
    {"C25INTER", "12345678", "12345678", 1u << 11, 'I', '0'},
    {"EANX", "590123412345", "5901234123457", 1u << 17, 'E', '0'},
};

TEST(RegionFramed, SweepPrintsWhatReads) {
    for (const Symbol &s : kSymbols) {
        const SymbolModules &m = zintSymbol(s.type, s.data, {}, 30);
        ASSERT_GT(m.cols, 0) << s.type;
        TestDecoder dec;
        int reads = 0, shots = 0, wrong = 0;
        double worst = 0;
        for (double gap : {1.0, 2.0})
            for (double module : {2.0, 3.0, 4.0})
                for (double angle : {0.0, 30.0, 180.0}) {
                    Scene sc;
                    sc.module = module;
                    sc.angle = angle;
                    sc.frameGap = gap;
                    sc.blur = 0.6;
                    sc.noise = 3;
                    RenderedSymbol where;
                    const GreyImage img = renderScene(m, sc, &where);
                    dec.decode(img);
                    ++shots;
                    bool ok = false;
                    for (const Delivered &d : dec.results) {
                        if (d.text == s.text) {
                            ok = true;
                            worst = std::max(worst, cornerError(d, where));
                        } else {
                            ++wrong;
                        }
                    }
                    reads += ok;
                    if (ok && !dec.results.empty()) std::printf("%s gap %.0f module %.0f angle %.0f: err %.2f\n", s.type, gap, module, angle, cornerError(dec.results[0], where));
                    if (!ok)
                        std::printf("%s gap %.0f module %.0f angle %.0f: no read\n", s.type, gap,
                                    module, angle);
                }
        std::printf("%s: %d/%d, wrong %d, worst corner %.2f\n", s.type, reads, shots, wrong, worst);
    }
}

} // namespace
namespace {
TEST(RegionFramed, DebugOne) {
    const SymbolModules &m = zintSymbol(getenv("T") ? getenv("T") : "CODE128", getenv("D") ? getenv("D") : "KX4270 Region", getenv("QZ") ? std::vector<std::string>{"--quietzones", "--notext"} : std::vector<std::string>{}, getenv("H") ? atof(getenv("H")) : 30);
    TestDecoder dec;
    if (getenv("EN")) {
        dec.set(decoderParam_enableAll, 0);
        dec.set(atoi(getenv("EN")), 1);
    }
    Scene sc;
    sc.module = getenv("M") ? atof(getenv("M")) : 3;
    sc.angle = getenv("A") ? atof(getenv("A")) : 0;
    sc.frameGap = getenv("G") ? atof(getenv("G")) : 2;
    sc.tilt = getenv("TX") ? atof(getenv("TX")) : 0;
    sc.illumination = getenv("IL") ? atof(getenv("IL")) : 0;
    if (getenv("Q")) sc.quietZone = atof(getenv("Q"));
    sc.fitImage = getenv("AUTO") != nullptr;
    sc.blur = getenv("B") ? atof(getenv("B")) : 0.6; sc.noise = getenv("N") ? atof(getenv("N")) : 3; sc.seed = getenv("S") ? atoi(getenv("S")) : 1;
    RenderedSymbol where;
    const GreyImage img = renderScene(m, sc, &where);
    dec.decode(img);
    for (const Delivered &d : dec.results) {
        std::printf("%s corners", d.text.c_str());
        for (auto &c : d.corners)
            std::printf(" (%d,%d)", c[0], c[1]);
        std::printf("\n");
    }
    std::printf("truth");
    for (auto &c : where.corners)
        std::printf(" (%.1f,%.1f)", c.x, c.y);
    std::printf("\n");
}
} // namespace
