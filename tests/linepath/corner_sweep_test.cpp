// Corners of Code 128 reads over a sweep of angles: every delivered
// quadrilateral lies close to the symbol's true corners, and nothing else
// is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "linepath_support.h"

namespace {

// Every 10 degrees at 2 and 3 px/module under mild blur and noise. The
// corners are measured on the end bars once the symbol is read, so every
// corner lies within rounding (0.71 px) of the truth plus a little: the
// walks along the bars alone left corners up to 6 px off where a bar line
// was traced short, and the quadrilateral repair up to 58 px off before
// its direction faults were mended.
TEST(LinePathCorners, EveryReadOverAnAngleSweepHasCloseCorners) {
    const char *text = "KX4270-Test 123";
    const SymbolModules &m = zintSymbol("CODE128", text, {"--quietzones"});
    ASSERT_GT(m.cols, 0);
    LineDecoder dec;
    int reads = 0, total = 0;
    double worst = 0;
    uint32_t seed = 21;
    for (double mod : {2.0, 3.0}) {
        for (int angle = 0; angle < 360; angle += 10) {
            SCOPED_TRACE(testing::Message() << mod << " px/module, " << angle << " degrees");
            RenderedSymbol where;
            dec.decode(renderShot(m, {mod, double(angle), 0.7, 4.0, seed++, 10}, &where));
            ++total;
            EXPECT_LE(dec.results.size(), 1u);
            for (const Delivered &d : dec.results) {
                EXPECT_EQ(d.text, text);
                EXPECT_EQ(d.symbology, 1u << 13);
                const double e = cornerError(d, where);
                EXPECT_LE(e, 1.0);
                worst = std::max(worst, e);
                ++reads;
            }
        }
    }
    std::printf("%d reads of %d shots, largest corner error %.2f px\n", reads, total, worst);
    // Every shot read today; the floor leaves room for one lost read.
    EXPECT_GE(reads, total - 1);
}

} // namespace
