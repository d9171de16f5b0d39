// Micro QR end to end over the shared rate grid: zint symbols M1 to M4 of
// random data with their own two-module quiet zone, 2.5 to 6 px a module,
// every 15 degrees, blur and noise, white or grey ground. Never a wrong
// text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kxd_properties.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/grid_shots.h"

namespace {

// Reads of the 120 shots (118 measured: one M1 at 2.5 px and one M2 at 3 px
// missed; 116 before the confirming probes of a finder near the image edge
// ran again shorter and the Micro QR grid was tried on the parallelogram of
// three corners), less a margin, and the same by module size (24 shots
// each; measured 23, 23, 24, 24, 24).
constexpr int kGridFloor = 117;
constexpr double kSizes[5] = {2.5, 3, 3.5, 4.5, 6};
constexpr int kSizeFloor[5] = {22, 22, 23, 23, 23};

// The symbol size and the data of a shot: the seed picks M1 to M4 in turn,
// each with data of a length that fits it (digits for M1, whose only mode
// they are; upper-case text for M2, which has no byte mode; random printable
// text in byte mode for M3 and M4).
struct MicroData {
    int version;
    std::string text;
};

MicroData microData(uint32_t seed) {
    const int version = 1 + static_cast<int>(seed % 4);
    if (version == 1) {
        std::string digits;
        uint32_t x = seed * 2246822519u + 7u;
        for (int i = 0; i < 3 + static_cast<int>(seed / 4 % 3); ++i) {
            x = x * 1103515245u + 12345u;
            digits += static_cast<char>('0' + (x >> 16) % 10);
        }
        return {1, digits};
    }
    // Capacities at level L: 6 alphanumeric (M2), 9 bytes (M3), 15 (M4).
    const int most[5] = {0, 0, 6, 9, 15};
    const int length = most[version] - static_cast<int>(seed / 4 % 3);
    std::string text = gridRandomText(seed, length);
    if (version == 2)
        for (char &c : text)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    return {version, text};
}

GridOutcome decodeShot(TestDecoder &dec, const GridShot &s, const MicroData &d) {
    SymbolPlacement p;
    p.moduleSize = s.module;
    p.angleDeg = s.angle;
    p.quietZone = 2;
    ZintOptions z;
    z.extraArgs = {"--vers=" + std::to_string(d.version)};
    std::string err;
    const GreyImage img = render_zint("MICROQR", d.text, p, gridShotOptions(s), nullptr, &err, z);
    EXPECT_GT(img.width, 0) << err;
    if (img.width == 0)
        return GridOutcome{};
    dec.results.clear();
    dec.decode(img);
    return gridOutcome(dec.results, d.text);
}

TEST(MicroQrGridRate, ReadRateAndNoMisread) {
    TestDecoder dec({{decoderParam_QRCOMicroQR, 1}});
    int reads = 0, shots = 0, misreads = 0;
    int bySize[5] = {}, byVersion[5] = {}, versionShots[5] = {};
    for (const GridShot &s : gridShots()) {
        const MicroData d = microData(s.seed);
        const GridOutcome o = decodeShot(dec, s, d);
        ++shots;
        reads += o.read;
        misreads += o.misreads;
        ++versionShots[d.version];
        byVersion[d.version] += o.read;
        for (int k = 0; k < 5; ++k)
            bySize[k] += o.read && s.module == kSizes[k];
        EXPECT_EQ(o.misreads, 0) << gridShotName(s) << ": misread";
        if (!o.read)
            std::printf("not read: M%d '%s' %s\n", d.version, d.text.c_str(),
                        gridShotName(s).c_str());
    }
    std::printf("Micro QR read rate over the grid: %d of %d, %d misreads\n", reads, shots,
                misreads);
    for (int v = 1; v <= 4; ++v)
        std::printf("  M%d: %d of %d\n", v, byVersion[v], versionShots[v]);
    EXPECT_GE(reads, kGridFloor);
    for (int k = 0; k < 5; ++k) {
        std::printf("  %.1f px a module: %d of 24\n", kSizes[k], bySize[k]);
        EXPECT_GE(bySize[k], kSizeFloor[k]) << kSizes[k] << " px a module";
    }
}

} // namespace
