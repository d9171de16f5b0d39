// MaxiCode end to end over the shared rate grid (random data, 2.5 to 6 px
// a module, every 15 degrees, blur and noise, white or grey ground), and
// symbols of 2.5 to 4 px a module under perspective.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "maxi_support.h"
#include "support/grid_shots.h"

namespace {

// Reads of the 120 shots of the grid (120 measured; 108 before the decode
// searched the window around small bull's-eyes once more up-sampled), less
// a margin, and the same by module size (24 shots each; measured 24 at
// every size, 12 at 2.5 px before).
constexpr int kGridFloor = 118;
constexpr double kSizes[5] = {2.5, 3, 3.5, 4.5, 6};
constexpr int kSizeFloor[5] = {22, 22, 22, 22, 22};

struct Outcome {
    bool read = false;
    int misreads = 0;
};

Outcome decodeMaxi(MaxiDecoder &dec, const GreyImage &img, const std::string &text) {
    dec.decode(img);
    Outcome o;
    for (const MaxiRead &r : dec.reads) {
        if (r.text == text)
            o.read = true;
        else
            ++o.misreads;
    }
    return o;
}

TEST(MaxiGridRate, ReadRateAndNoMisread) {
    MaxiDecoder dec;
    int reads = 0, shots = 0, misreads = 0;
    int bySize[5] = {};
    for (const GridShot &s : gridShots()) {
        const std::string text = gridRandomText(s.seed, 10 + static_cast<int>(s.seed % 4) * 12);
        SymbolPlacement p;
        p.moduleSize = s.module;
        p.angleDeg = s.angle;
        p.quietZone = 4;
        const Outcome o =
            decodeMaxi(dec, renderMaxi(text, {"--mode=4"}, p, gridShotOptions(s)), text);
        ++shots;
        reads += o.read;
        misreads += o.misreads;
        for (int k = 0; k < 5; ++k)
            bySize[k] += o.read && s.module == kSizes[k];
        EXPECT_EQ(o.misreads, 0) << gridShotName(s) << ": misread";
        if (!o.read)
            std::printf("not read: %s\n", gridShotName(s).c_str());
    }
    std::printf("MaxiCode read rate over the grid: %d of %d, %d misreads\n", reads, shots,
                misreads);
    EXPECT_GE(reads, kGridFloor);
    for (int k = 0; k < 5; ++k) {
        std::printf("  %.1f px a module: %d of 24\n", kSizes[k], bySize[k]);
        EXPECT_GE(bySize[k], kSizeFloor[k]) << kSizes[k] << " px a module";
    }
}

// Small modules under perspective, blur or noise.
TEST(MaxiGridRate, SmallModulesUnderPerspective) {
    MaxiDecoder dec;
    int reads = 0, shots = 0;
    for (double px : {2.5, 3.0, 3.5, 4.0})
        for (int k = 0; k < 6; ++k) {
            const std::string text = gridRandomText(static_cast<uint32_t>(px * 100 + k), 20);
            SymbolPlacement p;
            p.moduleSize = px;
            p.angleDeg = 37.0 * k + 11;
            p.quietZone = 4;
            p.perspective = toolkit_tilt_homography(k % 2 ? 12 : -8, k % 3 ? 8 : -12, 600);
            RenderOptions o;
            o.seed = static_cast<uint32_t>(shots + 3);
            o.blurSigma = k % 3 == 1 ? 0.7 : 0.3;
            o.noiseSigma = k % 2 ? 6 : 2;
            const Outcome r = decodeMaxi(dec, renderMaxi(text, {"--mode=4"}, p, o), text);
            ++shots;
            reads += r.read;
            EXPECT_EQ(r.misreads, 0) << px << " px, shot " << k;
            if (!r.read)
                std::printf("not read: %.1f px, shot %d\n", px, k);
        }
    std::printf("MaxiCode at 2.5-4 px under perspective: %d of %d\n", reads, shots);
    // 24 measured.
    EXPECT_GE(reads, 22);
}

} // namespace
