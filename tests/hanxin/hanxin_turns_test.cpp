// Han Xin turned through a quarter turn in small steps at 3 to 5 px a
// module, clean and rough, on white and on light grey: the band about 40
// degrees off an axis, where a finder's rows and columns cross its arms
// near the outer corner, reads as the angles around it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kxd.h"
#include "support/decoder_harness.h"
#include "support/grid_shots.h"
#include "support/shot.h"
#include "support/zint_symbol.h"

namespace {

// Reads of the table's 186 shots: 186 measured (181 before the start
// points of finders seen at a slant were put beside the block: 4 px at 30,
// 48 and 51 degrees, 5 px at 48 degrees twice), less a margin.
constexpr int kTurnsFloor = 184;

TEST(HanXinTurns, QuarterTurnInThreeDegreeSteps) {
    int reads = 0, shots = 0;
    for (double px : {3.0, 4.0, 5.0})
        for (int angle = 0; angle <= 90; angle += 3)
            for (int rough = 0; rough < 2; ++rough) {
                GridShot s;
                s.module = px;
                s.angle = angle;
                s.rough = rough != 0;
                // Clean shots on grey at every second angle, rough ones
                // at the others.
                s.grey = ((angle / 3) % 2 == 0) == (rough != 0);
                s.seed = static_cast<uint32_t>(px * 1000 + angle * 2 + rough + 1);
                const std::string text =
                    gridRandomText(s.seed, 8 + static_cast<int>(s.seed % 5) * 9);
                const SymbolModules &m = zintSymbol("HANXIN", text, {}, 1);
                SymbolPlacement p;
                p.modules = &m;
                p.moduleSize = px;
                p.angleDeg = angle;
                p.quietZone = 3;
                TestDecoder dec({{decoderParam_HAXNenable, 1}});
                dec.decode(render_symbol(p, gridShotOptions(s)));
                bool read = false;
                for (const Delivered &d : dec.results) {
                    if (d.text == text)
                        read = true;
                    else
                        ADD_FAILURE() << gridShotName(s) << ": misread \"" << d.text << "\"";
                }
                ++shots;
                reads += read;
                if (!read)
                    std::printf("not read: %s (%d modules)\n", gridShotName(s).c_str(), m.cols);
            }
    std::printf("Han Xin turned 0 to 90 degrees: %d of %d read\n", reads, shots);
    EXPECT_GE(reads, kTurnsFloor);
}

// Version 20 (61 modules) at 3 and 4 px a module turned 25 to 65 degrees:
// its finders' arms run long beside the block, and a steep arm spreads
// the lines' first edges along them. 15 of 18 read (11 before the start
// points were put beside the block, 14 before first edges a pixel off one
// line across the probes were taken as one arm's); 3 px at 40 degrees and
// 4 px at 40 and 45 degrees are missed. A floor under that, no misread.
TEST(HanXinTurns, Version20OffTheAxes) {
    int reads = 0, shots = 0;
    for (double px : {3.0, 4.0})
        for (int angle = 25; angle <= 65; angle += 5) {
            const std::string data = "Han Xin 20 turn " + std::to_string(angle) + " 0123456789";
            const SymbolModules &m = zintSymbol("HANXIN", data, {"--vers=20"}, 1);
            ShotConditions s;
            s.module = px;
            s.angle = angle;
            TestDecoder dec({{decoderParam_HAXNenable, 1}});
            dec.decode(renderConditions(m, s));
            bool read = false;
            for (const Delivered &d : dec.results) {
                if (d.text == data)
                    read = true;
                else
                    ADD_FAILURE() << px << " px, " << angle << " degrees: misread \"" << d.text
                                  << "\"";
            }
            ++shots;
            reads += read;
            if (!read)
                std::printf("not read: %.0f px turned %d degrees\n", px, angle);
            // Its rows meet a steep arm with first edges a pixel off one
            // line.
            if (px == 4 && angle == 30) {
                EXPECT_TRUE(read) << "4 px turned 30 degrees";
            }
        }
    std::printf("Han Xin version 20 turned 25 to 65 degrees: %d of %d read\n", reads, shots);
    EXPECT_GE(reads, 13);
}

} // namespace
