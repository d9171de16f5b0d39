// Read rate of rendered MaxiCode symbols over a table of module pitches,
// turns, tilts, blur and noise: the count read stays at or above the
// floor measured when the reader was built, and nothing misreads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "maxi_support.h"

namespace {

// Shots read when the table was set up (of 48).
constexpr int kFloor = 48;

TEST(MaxiReadRate, TableFloorAndNoMisread) {
    MaxiDecoder dec;
    const std::string data = "Rate table 0123456789 abc";
    int shots = 0, reads = 0, misreads = 0;
    for (int px : {4, 5, 6, 7, 8, 10})
        for (int angle = 0; angle < 360; angle += 180)
            for (int condition = 0; condition < 4; ++condition) {
                SymbolPlacement p;
                p.moduleSize = px;
                p.angleDeg = angle + 7 * px + 3.7 * condition;
                p.quietZone = 5;
                RenderOptions o;
                o.seed = static_cast<uint32_t>(px * 977 + angle * 13 + condition);
                switch (condition) {
                case 1: // blur and noise
                    o.blurSigma = 1;
                    o.noiseSigma = 6;
                    break;
                case 2: // tilted about the vertical axis
                    p.perspective = toolkit_tilt_homography(px % 2 ? 10 : -10, 0, 600);
                    break;
                case 3: // tilted about the horizontal axis, blur, noise, uneven light
                    p.perspective = toolkit_tilt_homography(0, px % 2 ? -10 : 10, 600);
                    o.blurSigma = 0.7;
                    o.noiseSigma = 4;
                    o.illumination = 0.3;
                    break;
                default:
                    break;
                }
                dec.decode(renderMaxi(data, {"--mode=4"}, p, o));
                ++shots;
                if (dec.reads.empty())
                    continue;
                if (dec.reads.size() == 1 && dec.reads[0].text == data)
                    ++reads;
                else
                    ++misreads;
            }
    RecordProperty("reads", reads);
    std::printf("MaxiCode read rate: %d of %d\n", reads, shots);
    EXPECT_EQ(misreads, 0);
    EXPECT_GE(reads, kFloor);
}

} // namespace
